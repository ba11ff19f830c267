"""The suite's shared facts: the case format, the program list, the verdict
of a run and the driver that runs a program for a case."""


class Refusal(Exception):
    """A request a command cannot answer: one line, status 2."""
