# Unit tests that user-mode emulation cannot run, labelled `native-only` in a cross build
# (tools/cross skips them by that label and lists them). glibc's posix_spawn learns of a failed
# exec through memory the child shares with its parent; the emulator runs that child as a plain
# fork, so the failure never reaches the parent and the spawn looks successful.
set_tests_properties(
  RunAndWait.SaysHowTheCommandEnded
  StartRelaunched.PassesTheArgumentsAfterTheProgramName
  SpawnInNewSession.StartFailureCarriesTheSystemText
  RunToCompletion.CollectsOutputAndStatus
  PROPERTIES LABELS "unit;native-only")
