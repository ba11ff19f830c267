"""./check's door to the student's judgment (tools/judgment/, JavaScript,
which the page runs too): one submission's raw data handed to node as JSON,
its results, notes and report taken back. Byte strings cross as Latin-1
text."""

import json
import os
import shutil
import subprocess

from .words import say

CLI = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'judgment', 'cli.mjs')
# Debian's package is nodejs, which gives both names.
NODE_NAMES = ('nodejs', 'node')


class JudgmentError(Exception):
    """node could not judge: the first line it said."""


def node():
    """The path of node, or None where none is installed."""
    return next(filter(None, map(shutil.which, NODE_NAMES)), None)


def text(data):
    return data.decode('latin-1')


def judge(submission):
    """The judgment (judgment.js's judgeSubmission) of one submission's
    data: a dict of JSON's values, byte strings as Latin-1 text."""
    found = node()
    if found is None:
        raise JudgmentError(say('checkNodeMissing'))
    done = subprocess.run([found, CLI], input=json.dumps(submission).encode(), capture_output=True)
    if done.returncode != 0:
        said = [line for line in done.stderr.decode(errors='replace').splitlines() if line.strip()]
        last = said[-1] if said else say('checkNodeEnded', status=done.returncode)
        raise JudgmentError(say('checkJudgmentFailed', said=last))
    return json.loads(done.stdout)
