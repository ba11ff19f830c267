"""./check: a student's program against an exercise's cases, and the export
of those cases to VPL."""
