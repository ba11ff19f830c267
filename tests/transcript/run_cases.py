#!/usr/bin/env python3
"""Runs a program's transcript cases and compares its output byte for byte.

A cases file holds one block per case:

    case name_of_case
      stdin   "bytes typed"           the whole standard input (default: none)
      stdout  "exact output"          the whole standard output
      status  0                       the exit status (default 0)
      stderr  "fragment"              must appear on standard error; without
                                      it standard error must stay empty
      timeout 10                      seconds for the run (default 10)
      max-memory 64                   MiB the run may hold at most
      output-full                     standard output is /dev/full
      expect  "prompt"                a dialogue: output that must have
      send    "answer"                arrived before the next send
      exercise                        any correct solution of the exercise
                                      passes this case: well-formed input,
                                      where the course's plain C program
                                      writes the same bytes (./check and the
                                      grader export use only these)
      or-stdout "other output"        another whole output that a correct
                                      solution may write (another C
                                      library's rounding of an exact tie);
                                      only ./check and the export accept it
      only    wasm                    runs only in the builds named
                                      (native, windows, wasm); default: all

Strings take C escapes (\\n \\r \\t \\0 \\\\ \\" \\xHH); strings in a row are
joined, and "text" * N repeats one. A case with expect/send steps has as its
input the sends and as its output the expects, in order.

Every case runs through pipes; a case whose `only` leaves out the build
given with --build (default native) is skipped. With --dialogue, the cases with steps run
again, each send written only once the output before it has arrived, so a
prompt that waits in a buffer fails instead of hanging.

With --launcher (wine, node's WASI) the memory a case holds is measured
beside the launcher's own: a run of the program with no input, once, gives
that footprint, which max-memory does not count. --time-scale multiplies
every case's timeout, for a launcher whose programs run slower.
"""

import argparse
import json
import os
import re
import selectors
import signal
import subprocess
import sys
import time

TOKEN = re.compile(rb'\s*(?:#[^\n]*|"((?:[^"\\\n]|\\.)*)"|(\*)|([^\s"#*]+))', re.S)
ESCAPE = re.compile(rb'\\(x[0-9a-fA-F]{2}|.)', re.S)
SIMPLE_ESCAPES = {b'n': b'\n', b'r': b'\r', b't': b'\t', b'0': b'\0', b'\\': b'\\',
                  b'"': b'"', b'v': b'\v', b'f': b'\f', b'a': b'\a', b'e': b'\x1b'}
STEP_WAIT = 5.0  # seconds a prompt may take to arrive in a dialogue
BUILDS = ('native', 'windows', 'wasm')


class CaseError(Exception):
    pass


def unescape(raw):
    def replace(match):
        code = match.group(1)
        if code.startswith(b'x') and len(code) == 3:
            return bytes([int(code[1:], 16)])
        if code in SIMPLE_ESCAPES:
            return SIMPLE_ESCAPES[code]
        raise CaseError('unknown escape \\' + code.decode())
    return ESCAPE.sub(replace, raw)


def tokenize(data):
    tokens = []
    position = 0
    while position < len(data):
        match = TOKEN.match(data, position)
        if not match or match.end() == position:
            if data[position:].strip() == b'':
                break
            raise CaseError('cannot read cases at byte %d' % position)
        position = match.end()
        if match.group(1) is not None:
            tokens.append(('string', unescape(match.group(1))))
        elif match.group(2):
            tokens.append(('times', None))
        elif match.group(3):
            tokens.append(('word', match.group(3).decode()))
    return tokens


def parse_cases(data):
    tokens = tokenize(data)
    cases = []
    index = 0

    def strings():
        nonlocal index
        parts = []
        while index < len(tokens) and tokens[index][0] == 'string':
            text = tokens[index][1]
            index += 1
            if index < len(tokens) and tokens[index][0] == 'times':
                count = int(tokens[index + 1][1])
                index += 2
                text *= count
            parts.append(text)
        if not parts:
            raise CaseError('a string is missing after "%s"' % tokens[index - 1][1])
        return b''.join(parts)

    def number():
        nonlocal index
        value = tokens[index][1]
        index += 1
        return float(value) if '.' in value else int(value)

    while index < len(tokens):
        kind, word = tokens[index]
        index += 1
        if kind != 'word':
            raise CaseError('unexpected string outside a field')
        if word == 'case':
            cases.append({'name': tokens[index][1], 'steps': [], 'status': 0, 'timeout': 10,
                          'exercise': False, 'or-stdout': [], 'only': list(BUILDS)})
            index += 1
            continue
        if not cases:
            raise CaseError('field "%s" before the first case' % word)
        case = cases[-1]
        if word in ('stdin', 'stdout', 'stderr'):
            case[word] = strings()
        elif word in ('expect', 'send'):
            case['steps'].append((word, strings()))
        elif word in ('status', 'timeout', 'max-memory'):
            case[word] = number()
        elif word == 'output-full':
            case['output-full'] = True
        elif word == 'exercise':
            case['exercise'] = True
        elif word == 'or-stdout':
            case['or-stdout'].append(strings())
        elif word == 'only':
            builds = []
            while index < len(tokens) and tokens[index][0] == 'word' and tokens[index][1] in BUILDS:
                builds.append(tokens[index][1])
                index += 1
            if not builds:
                raise CaseError('%s: "only" names none of the builds %s' % (case['name'], ', '.join(BUILDS)))
            case['only'] = builds
        else:
            raise CaseError('unknown field "%s" in case %s' % (word, case['name']))

    names = set()
    for case in cases:
        if case['name'] in names:
            raise CaseError('two cases are named ' + case['name'])
        names.add(case['name'])
        if case['steps']:
            if 'stdin' in case or 'stdout' in case:
                raise CaseError(case['name'] + ': a dialogue gives its input and output as steps')
            case['stdin'] = b''.join(t for k, t in case['steps'] if k == 'send')
            case['stdout'] = b''.join(t for k, t in case['steps'] if k == 'expect')
        case.setdefault('stdin', b'')
        if 'stdout' not in case and not case.get('output-full'):
            raise CaseError(case['name'] + ': no stdout given')
        if case['or-stdout'] and not case['exercise']:
            raise CaseError(case['name'] + ': or-stdout belongs to an exercise case')
    return cases


def run(command, steps, timeout, output_full):
    """Runs command, writing the sends of steps; in a dialogue each send waits
    for the output expected before it. Returns (stdout, stderr, status,
    max rss in KiB, failure text or None)."""
    stdout_target = open('/dev/full', 'wb') if output_full else subprocess.PIPE
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout_target,
                               stderr=subprocess.PIPE, start_new_session=True)
    if output_full:
        stdout_target.close()
    selector = selectors.DefaultSelector()
    if not output_full:
        os.set_blocking(process.stdout.fileno(), False)
        selector.register(process.stdout, selectors.EVENT_READ, 'out')
    os.set_blocking(process.stderr.fileno(), False)
    selector.register(process.stderr, selectors.EVENT_READ, 'err')
    os.set_blocking(process.stdin.fileno(), False)

    output = {'out': bytearray(), 'err': bytearray()}
    deadline = time.monotonic() + timeout
    failure = None
    pending = list(steps)
    expected_so_far = b''
    to_send = b''
    step_deadline = None
    stdin_open = True

    while selector.get_map():
        now = time.monotonic()
        if now > deadline:
            failure = 'no end within %g s' % timeout
            break
        # Take the next step once the current send is written.
        while stdin_open and not to_send and pending:
            kind, text = pending[0]
            if kind == 'expect':
                expected_so_far += text
                pending.pop(0)
                continue
            received = bytes(output['out'])
            if len(received) >= len(expected_so_far) or output_full:
                if not output_full and not received.startswith(expected_so_far):
                    failure = 'before sending %r the output was %r, not %r' % (
                        text, received, expected_so_far)
                    break
                to_send = text
                pending.pop(0)
                step_deadline = None
            else:
                if step_deadline is None:
                    step_deadline = now + STEP_WAIT
                elif now > step_deadline:
                    failure = ('prompt still waits in a buffer: before sending %r the output '
                               'was %r, not %r' % (text, received, expected_so_far))
                break
        if failure:
            break
        if stdin_open and not to_send and not any(k == 'send' for k, _ in pending):
            process.stdin.close()
            stdin_open = False
        if stdin_open and to_send:
            try:
                written = os.write(process.stdin.fileno(), to_send[:65536])
                to_send = to_send[written:]
            except BlockingIOError:
                pass
            except BrokenPipeError:
                # The program ended without reading everything: not a fault.
                to_send = b''
                pending = []
                process.stdin.close()
                stdin_open = False
        wait = 0.01 if (stdin_open and to_send) or step_deadline else 0.2
        for key, _ in selector.select(timeout=wait):
            chunk = key.fileobj.read(65536)
            if chunk:
                output[key.data] += chunk
            elif chunk == b'':
                selector.unregister(key.fileobj)

    if failure:
        os.killpg(process.pid, signal.SIGKILL)
    if stdin_open:
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
    remaining = max(deadline - time.monotonic(), 1)
    rss = 0
    status = None
    end = time.monotonic() + remaining
    while status is None:
        pid, wait_status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            status = os.waitstatus_to_exitcode(wait_status)
            rss = usage.ru_maxrss
            break
        if time.monotonic() > end:
            os.killpg(process.pid, signal.SIGKILL)
            failure = failure or 'no end within %g s' % timeout
        time.sleep(0.005)
    process.returncode = status
    for stream in (process.stdout, process.stderr):
        if stream:
            stream.close()
    return bytes(output['out']), bytes(output['err']), status, rss, failure


def footprint(command):
    """KiB a run of command holds with no input: the launcher's own share."""
    return run(command, [], 60, False)[3]


def check(case, command, dialogue, crlf, time_scale=1, baseline=0):
    expected = case.get('stdout', b'')
    if crlf:
        expected = expected.replace(b'\n', b'\r\n')
    if dialogue:
        steps = [(k, t.replace(b'\n', b'\r\n') if crlf and k == 'expect' else t)
                 for k, t in case['steps']]
    else:
        steps = [('send', case['stdin'])]
    out, err, status, rss, failure = run(command, steps, case['timeout'] * time_scale, case.get('output-full'))
    rss = max(rss - baseline, 0)
    problems = []
    if failure:
        problems.append(failure)
    if status is not None and status < 0:
        problems.append('ended by signal %d' % -status)
    elif status != case['status']:
        problems.append('exit status %s, expected %d' % (status, case['status']))
    if b'Sanitizer' in err or b'runtime error:' in err:
        problems.append('sanitizer report')
    if not case.get('output-full') and out != expected:
        problems.append('stdout differs:\n  expected %r\n  actual   %r' % (expected, out))
    if 'stderr' in case:
        if case['stderr'] not in err:
            problems.append('stderr lacks %r' % case['stderr'])
    elif err:
        problems.append('unexpected stderr')
    if 'max-memory' in case and rss > case['max-memory'] * 1024:
        problems.append('held %d KiB, more than %d MiB%s' % (
            rss, case['max-memory'], ' (beside the launcher\'s %d KiB)' % baseline if baseline else ''))
    if problems and err:
        problems.append('stderr: %r' % err[:2000])
    return problems


def sample_session(case):
    """What a person sees when the case is typed: each answer after its prompt."""
    if case['steps']:
        return b''.join(text for _, text in case['steps'])
    return case['stdin'] + case['stdout']


def check_readme(path, cases):
    text = open(path, 'rb').read()
    match = re.search(rb'## Sample session.*?\n```text\n(.*?)```', text, re.S)
    if not match:
        return ['%s has no "## Sample session" with a ```text block' % path]
    sample = next((c for c in cases if c['name'] == 'sample'), None)
    if sample is None:
        return ['no case named "sample" keeps the README\'s session true']
    session = sample_session(sample)
    block = match.group(1)
    if block not in (session, session + b'\n'):
        return ['the README\'s session differs from case "sample":\n  README %r\n  case   %r'
                % (block, session)]
    return []


def as_json(case):
    """The case for JSON: every byte string as the Latin-1 text of its bytes."""
    def text(value):
        return value.decode('latin-1') if isinstance(value, bytes) else value
    converted = {key: text(value) for key, value in case.items()}
    converted['steps'] = [[kind, text(value)] for kind, value in case['steps']]
    converted['or-stdout'] = [text(value) for value in case['or-stdout']]
    return converted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--program', help='the program to run (needed but with --json)')
    parser.add_argument('--cases', required=True)
    parser.add_argument('--readme')
    parser.add_argument('--dialogue', action='store_true')
    parser.add_argument('--launcher', default='', help='command that runs the program, e.g. wine')
    parser.add_argument('--crlf', action='store_true', help='the program writes CRLF line ends')
    parser.add_argument('--time-scale', type=float, default=1,
                        help='multiplies every timeout, for programs slower under their launcher')
    parser.add_argument('--only', help='run only the case of this name')
    parser.add_argument('--build', choices=BUILDS, default='native',
                        help='the build the program comes from; cases of other builds are skipped')
    parser.add_argument('--json', action='store_true',
                        help='write the parsed cases as JSON (bytes as Latin-1 text) and run nothing')
    arguments = parser.parse_args()

    cases = parse_cases(open(arguments.cases, 'rb').read())
    if arguments.json:
        json.dump([as_json(case) for case in cases], sys.stdout)
        return 0
    if not arguments.program:
        parser.error('--program is needed to run the cases')
    command = arguments.launcher.split() + [arguments.program]
    selected = [c for c in cases if arguments.build in c['only'] and (not arguments.dialogue or c['steps'])
                and (not arguments.only or c['name'] == arguments.only)]
    baseline = 0
    if arguments.launcher and any('max-memory' in c for c in selected):
        baseline = footprint(command)
    failed = 0
    for case in selected:
        problems = check(case, command, arguments.dialogue, arguments.crlf, arguments.time_scale, baseline)
        label = os.path.basename(arguments.program) + '.' + case['name']
        if problems:
            failed += 1
            print('FAIL %s\n  %s' % (label, '\n  '.join(problems)))
        else:
            print('ok   %s' % label)
    passed = len(selected) - failed
    if arguments.readme and not arguments.dialogue and not arguments.only:
        problems = check_readme(arguments.readme, cases)
        if problems:
            failed += 1
            print('FAIL README sample\n  ' + '\n  '.join(problems))
        else:
            passed += 1
            print('ok   README sample')
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed or not selected else 0


if __name__ == '__main__':
    sys.exit(main())
