// The options of the sanitizers, built into every executable of the sanitize
// build, so that a program run by hand, a test and the fuzzing campaign
// behave alike. ASAN_OPTIONS and UBSAN_OPTIONS still override them.
//   exitcode                   a report ends with a status of its own (86 for
//                              AddressSanitizer, 87 for UndefinedBehaviorSanitizer),
//                              never the status 1 of a program's clear error
//   allocator_may_return_null  room that cannot be had is a null address, as
//                              in the other builds, so a program gives its own
//                              error ("nao ha memoria") instead of a report
//   detect_leaks               room never released is a report too
//   halt_on_error              the first undefined behaviour ends the run
//   print_stacktrace           and shows where it happened

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:exitcode=86:allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:exitcode=87";
}
