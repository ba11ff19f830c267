"""Reads a workflow of ./check --export-classroom and runs its steps as
GitHub's io-grader and reporter would, and no more leniently:
- the YAML the export writes, and only that: block mappings and sequences
  by indentation, double-quoted scalars on one line (their escapes), plain
  scalars, a flow sequence of plain words, comments; anything else is
  Malformed;
- the shape GitHub Classroom needs: the workflow named "Autograding Tests",
  its one job run-autograding-tests on ubuntu-latest, not for Classroom's
  own bot, actions/checkout@v4 first, the io-grader's steps, and the
  reporter last, naming every step's id in runners and given each one's
  result in <ID>_RESULTS;
- a step's run: every input trimmed of JavaScript's white space at both
  ends; the setup command, then the command, each in /bin/sh with the
  step's timeout (minutes); the command given the input on standard input,
  its output past 1 MiB, a status other than 0 or the timeout an error; its
  output, trimmed, compared: exact, contains, or a regular expression.

A regular expression must keep to what JavaScript's RegExp and Python's re
read alike (literal characters, a backslash before punctuation, \\n, \\t,
\\xHH, (?:...), ?, |, ^ first and $ last); $ becomes \\Z, as re's own $
would let a final line break pass.
"""

import os
import re

from suite import driver

IO_GRADER = 'classroom-resources/autograding-io-grader@v1'
REPORTER = 'classroom-resources/autograding-grading-reporter@v1'
INPUTS = ('test-name', 'setup-command', 'command', 'input', 'expected-output', 'comparison-method', 'timeout',
          'max-score')
# String.prototype.trim's white space and line terminators.
JS_WHITESPACE = ' \t\n\v\f\r\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a' \
                '\u2028\u2029\u202f\u205f\u3000\ufeff'
# execSync's maxBuffer: the command is stopped past it.
OUTPUT_LIMIT = 1024 * 1024
YAML_ESCAPES = {'\\': '\\', '"': '"', 'n': '\n', 't': '\t', 'r': '\r', '0': '\0', 'a': '\a', 'b': '\b',
                'v': '\v', 'f': '\f', 'e': '\x1b', '/': '/', ' ': ' '}
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"$')
PLAIN = re.compile(r'[^\s"\'#&*!|>%@`{}\[\],?:-][^#]*?$|-[^\s#][^#]*?$')
REGEX_TOKEN = re.compile(r'\\[nt]|\\x[0-9a-fA-F]{2}|\\[\\^$.*+?()\[\]{}|/]|\(\?:|[)?|]|[^\\^$.*+()\[\]{}|?]')


class Malformed(Exception):
    pass


def parse(text):
    """The document of the YAML subset the export writes."""
    lines = []
    for number, line in enumerate(text.split('\n'), 1):
        stripped = line.lstrip(' ')
        if '\t' in line[:len(line) - len(stripped)]:
            raise Malformed('line %d: a tab in the indentation' % number)
        if stripped and not stripped.startswith('#'):
            lines.append((number, len(line) - len(stripped), stripped))
    document, rest = _block(lines, 0, 0)
    if rest != len(lines):
        raise Malformed('line %d: outside the document\'s indentation' % lines[rest][0])
    return document


def _block(lines, index, indent):
    """The mapping or sequence whose entries stand at indent, from lines[index]."""
    if index >= len(lines) or lines[index][1] != indent:
        raise Malformed('line %d: a block expected at column %d'
                        % (lines[min(index, len(lines) - 1)][0], indent + 1))
    if lines[index][2].startswith('- '):
        items = []
        while index < len(lines) and lines[index][1] == indent and lines[index][2].startswith('- '):
            number, _, content = lines[index]
            # The item's first entry stands two columns in; the rest follow it.
            lines[index] = (number, indent + 2, content[2:])
            item, index = _block(lines, index, indent + 2)
            items.append(item)
        return items, index
    mapping = {}
    while index < len(lines) and lines[index][1] == indent and not lines[index][2].startswith('- '):
        number, _, content = lines[index]
        key, separator, value = content.partition(':')
        if not separator or not (value == '' or value.startswith(' ')):
            raise Malformed('line %d: no "key: value": %r' % (number, content))
        key = _scalar(key, number)
        if key in mapping:
            raise Malformed('line %d: %s given twice' % (number, key))
        value = value.strip(' ')
        index += 1
        if value:
            mapping[key] = _scalar(value, number)
        else:
            mapping[key], index = _block(lines, index, lines[index][1] if index < len(lines)
                                         and lines[index][1] > indent else indent + 1)
    return mapping, index


def _scalar(text, number):
    quoted = QUOTED.match(text)
    if quoted:
        return re.sub(r'\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|.)', lambda found: _escape(found.group(1), number),
                      quoted.group(1))
    if text.startswith('[') and text.endswith(']'):
        words = [word.strip(' ') for word in text[1:-1].split(',')]
        if not all(PLAIN.match(word) for word in words):
            raise Malformed('line %d: a flow sequence of other than plain words: %r' % (number, text))
        return words
    if not PLAIN.match(text) or ': ' in text:
        raise Malformed('line %d: a scalar the export does not write: %r' % (number, text))
    return text


def _escape(code, number):
    if code[0] in 'xu' and len(code) > 1:
        return chr(int(code[1:], 16))
    if code not in YAML_ESCAPES:
        raise Malformed('line %d: unknown escape \\%s' % (number, code))
    return YAML_ESCAPES[code]


class Workflow:
    """A parsed workflow, its shape checked: steps are the io-grader's
    steps as (id, {input: value}), in order."""

    def __init__(self, text):
        document = parse(text)
        expect(document.get('name') == 'Autograding Tests', 'the workflow is not named "Autograding Tests"')
        expect('push' in document.get('on', []), 'the workflow does not run on push')
        expect(document.get('permissions') == {'checks': 'write', 'actions': 'read', 'contents': 'read'},
               'permissions: %r' % document.get('permissions'))
        jobs = document.get('jobs', {})
        expect(list(jobs) == ['run-autograding-tests'], 'jobs: %r' % list(jobs))
        job = jobs['run-autograding-tests']
        expect(job.get('runs-on') == 'ubuntu-latest', 'runs-on: %r' % job.get('runs-on'))
        expect(job.get('if') == "github.actor != 'github-classroom[bot]'", 'if: %r' % job.get('if'))
        steps = job['steps']
        expect(steps[0].get('uses') == 'actions/checkout@v4', 'the first step is not actions/checkout@v4')
        reporter = steps[-1]
        expect(reporter.get('uses') == REPORTER, 'the last step is not the reporter')
        self.steps = []
        for step in steps[1:-1]:
            expect(step.get('uses') == IO_GRADER, 'a step between is not the io-grader: %r' % step)
            identifier = step.get('id')
            expect(isinstance(identifier, str) and re.fullmatch(r'[A-Za-z_][A-Za-z0-9_-]*', identifier),
                   'a step id: %r' % identifier)
            inputs = step.get('with', {})
            expect(set(inputs) <= set(INPUTS), 'inputs the io-grader does not know: %r' % sorted(inputs))
            expect(inputs.get('comparison-method') in ('exact', 'contains', 'regex'), 'a comparison method')
            self.steps.append((identifier, inputs))
        identifiers = [identifier for identifier, _ in self.steps]
        expect(len(set(identifiers)) == len(identifiers), 'two steps with one id')
        runners = [runner.strip() for runner in re.split(r'[\s,]', reporter.get('with', {}).get('runners', ''))
                   if runner.strip()]
        expect(runners == identifiers, 'runners %r, the steps %r' % (runners, identifiers))
        expect(reporter.get('env') == {identifier.upper() + '_RESULTS': '${{steps.%s.outputs.result}}' % identifier
                                       for identifier in identifiers}, 'the reporter\'s env: %r' % reporter.get('env'))


def expect(condition, message):
    if not condition:
        raise Malformed(message)


def trimmed(text):
    return text.strip(JS_WHITESPACE)


def run_step(inputs, folder):
    """(passed, what went wrong) of one step in folder, as the io-grader
    runs it."""
    given = {key: trimmed(value) for key, value in inputs.items()}
    seconds = float(given.get('timeout') or 10) * 60
    environment = {'PATH': os.environ['PATH'], 'HOME': folder}
    limits = driver.Limits(timeout=seconds, output_bytes=OUTPUT_LIMIT, stderr_bytes=OUTPUT_LIMIT)
    if given.get('setup-command'):
        setup = driver.run_pipes(driver.Launch(['/bin/sh', '-c', given['setup-command']], env=environment,
                                               cwd=folder), limits)
        if setup.timed_out or setup.status != 0:
            return False, 'setup failed: %r' % setup.stderr[-2000:]
    run = driver.run_pipes(driver.Launch(['/bin/sh', '-c', given['command']], env=environment, cwd=folder),
                           limits, stdin=given.get('input', '').encode())
    if run.timed_out:
        return False, 'killed due to timeout'
    if run.output_limit_reached:
        return False, 'more than 1 MiB of output'
    if run.status != 0:
        return False, 'status %s' % run.status
    output = trimmed(run.stdout.decode('utf-8', 'replace'))
    method, expected = given['comparison-method'], given['expected-output']
    if method == 'exact':
        passed = output == expected
    elif method == 'contains':
        passed = expected in output
    else:
        passed = python_regex(expected).search(output) is not None
    return passed, None if passed else 'got %r' % output


def python_regex(pattern):
    """The JavaScript regular expression as Python's, once it is known to
    keep to the subset both read alike."""
    expect(pattern.startswith('^') and pattern.endswith('$') and not pattern.endswith('\\$'),
           'a regular expression not anchored at both ends: %r' % pattern)
    inner = pattern[1:-1]
    position, depth = 0, 0
    while position < len(inner):
        token = REGEX_TOKEN.match(inner, position)
        expect(token is not None, 'a regular expression beyond the common subset, at %r' % inner[position:][:20])
        depth += {'(?:': 1, ')': -1}.get(token.group(), 0)
        expect(depth >= 0, 'a ) without its (?:')
        position = token.end()
    expect(depth == 0, 'a (?: without its )')
    return re.compile('^' + inner + r'\Z')
