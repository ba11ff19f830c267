#!/usr/bin/env python3
"""Checks what a host must know of a wasm program: module.py PROGRAM.wasm

- it imports only the WASI functions that node and the browser page give
  (the page's list, web/page/wasi.js's PROVIDED, which node asks for it;
  node's own WASI gives them all);
- its shadow stack lies below every data segment, so an overflow runs off
  the start of memory and traps instead of overwriting data;
- its memory has a maximum, so room that cannot be had fails at malloc.
"""

import json
import pathlib
import subprocess
import sys

PAGE_WASI = pathlib.Path(__file__).resolve().parents[2] / 'web' / 'page' / 'wasi.js'
IMPORT, MEMORY, GLOBAL, DATA = 2, 5, 6, 11
I32_CONST, END = 0x41, 0x0b


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def byte(self):
        self.at += 1
        return self.data[self.at - 1]

    def unsigned(self):
        value = shift = 0
        while True:
            byte = self.byte()
            value |= (byte & 0x7f) << shift
            shift += 7
            if byte < 0x80:
                return value

    def signed(self):
        value = shift = 0
        while True:
            byte = self.byte()
            value |= (byte & 0x7f) << shift
            shift += 7
            if byte < 0x80:
                return value - (1 << shift) if byte & 0x40 else value

    def name(self):
        length = self.unsigned()
        self.at += length
        return self.data[self.at - length:self.at].decode()

    def constant(self):
        """An initialiser of the form i32.const N end."""
        if self.byte() != I32_CONST:
            raise ValueError('an initialiser that is not an i32 constant')
        value = self.signed()
        if self.byte() != END:
            raise ValueError('an initialiser longer than one constant')
        return value


def sections(data):
    if data[:8] != b'\0asm\1\0\0\0':
        raise ValueError('not a wasm module of version 1')
    reader = Reader(data, 8)
    while reader.at < len(data):
        kind = reader.byte()
        size = reader.unsigned()
        yield kind, Reader(data[reader.at:reader.at + size])
        reader.at += size


def describe(data):
    imports, globals_, data_offsets, maximum = [], [], [], None
    for kind, reader in sections(data):
        if kind == IMPORT:
            for _ in range(reader.unsigned()):
                module, name, what = reader.name(), reader.name(), reader.byte()
                if what != 0:
                    raise ValueError('%s.%s is not a function' % (module, name))
                reader.unsigned()
                imports.append((module, name))
        elif kind == MEMORY:
            if reader.unsigned() != 1:
                raise ValueError('not one memory')
            flags = reader.unsigned()
            reader.unsigned()
            if flags & 1:
                maximum = reader.unsigned() * 65536
        elif kind == GLOBAL:
            for _ in range(reader.unsigned()):
                value_type, mutable = reader.byte(), reader.byte()
                globals_.append((value_type, mutable, reader.constant()))
        elif kind == DATA:
            for _ in range(reader.unsigned()):
                if reader.unsigned() != 0:
                    raise ValueError('a data segment that is not active in memory 0')
                data_offsets.append(reader.constant())
                size = reader.unsigned()
                reader.at += size
    return imports, globals_, data_offsets, maximum


def page_imports():
    """The WASI functions the browser page gives, as its own code lists them."""
    script = 'import(process.argv[1]).then((wasi) => console.log(JSON.stringify(wasi.PROVIDED)))'
    output = subprocess.run(['node', '-e', script, PAGE_WASI.as_uri()],
                            check=True, capture_output=True, text=True).stdout
    return set(json.loads(output))


def main():
    program = sys.argv[1]
    allowed = page_imports()
    imports, globals_, data_offsets, maximum = describe(open(program, 'rb').read())
    problems = []
    unknown = ['%s.%s' % item for item in imports
               if item[0] != 'wasi_snapshot_preview1' or item[1] not in allowed]
    if unknown:
        problems.append('imports what the hosts do not give: ' + ', '.join(unknown))
    # wasm-ld's first global is the stack pointer: a mutable i32 at the top
    # of the stack, which grows down from there.
    if not globals_ or globals_[0][:2] != (0x7f, 1):
        problems.append('has no stack pointer as its first global')
    elif data_offsets and min(data_offsets) < globals_[0][2]:
        problems.append('keeps data at %d, below the top of its stack at %d'
                        % (min(data_offsets), globals_[0][2]))
    if maximum is None:
        problems.append('has memory without a maximum')
    if problems:
        print('%s %s' % (program, '; '.join(problems)))
        return 1
    print('%s imports %s; stack below %d; memory at most %d MiB'
          % (program, ', '.join(name for _, name in imports), globals_[0][2], maximum >> 20))
    return 0


if __name__ == '__main__':
    sys.exit(main())
