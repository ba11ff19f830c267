// The student's own solution (filled in below).
export function setUp() {}
