#!/usr/bin/env python3
"""Checks that a Windows executable imports only KERNEL32.dll and msvcrt.dll,
the system's own DLLs, so it runs on a bare Windows: objdump imports.py EXE."""

import re
import subprocess
import sys

ALLOWED = ['KERNEL32.dll', 'msvcrt.dll']


def main():
    objdump, program = sys.argv[1:3]
    headers = subprocess.run([objdump, '-p', program], capture_output=True, text=True,
                             check=True).stdout
    imported = re.findall(r'^\s*DLL Name: (\S+)\s*$', headers, re.M)
    if sorted(name.lower() for name in imported) != sorted(name.lower() for name in ALLOWED):
        print('%s imports %s; expected exactly %s' % (program, ', '.join(imported) or 'nothing',
                                                      ', '.join(ALLOWED)))
        return 1
    print('%s imports %s' % (program, ', '.join(imported)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
