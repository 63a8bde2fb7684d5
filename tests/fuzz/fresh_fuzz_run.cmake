# cmake -DFUZZER=<harness> -DWORK=<folder> -DARGS=<libFuzzer options>
#       -DCORPORA=<committed corpus folders> -P fresh_fuzz_run.cmake
#
# One bounded fuzz run that makes the same inputs in the same order on every
# run: the folder that receives new inputs is emptied first, so the run starts
# from the committed corpora alone, and the options fix -seed and -runs.
# Address randomisation is turned off for the run (setarch -R): libFuzzer
# files the values it sees compared under the comparing instruction's
# address, so with randomised addresses the same seed still mutates
# differently from run to run.
file(REMOVE_RECURSE ${WORK}/corpus)
file(MAKE_DIRECTORY ${WORK}/corpus)

set(fixed_addresses)
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND ${SETARCH} -R true RESULT_VARIABLE setarch_result
                  OUTPUT_QUIET ERROR_QUIET)
  if(setarch_result EQUAL 0)
    set(fixed_addresses ${SETARCH} -R)
  endif()
endif()
if(NOT fixed_addresses)
  message(WARNING "setarch -R is not available here: this run's inputs may differ from "
                  "another run's with the same seed")
endif()

execute_process(COMMAND ${fixed_addresses} ${FUZZER} ${ARGS} -artifact_prefix=${WORK}/
                        ${WORK}/corpus ${CORPORA}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} ${ARGS} failed (${result}); the finding is saved in ${WORK}/. "
                      "Once fixed, copy it into tests/fuzz/regressions/ so every run replays it.")
endif()
