# cmake -DCHECKER=<check_links.cmake> -DSAMPLE=<folder> -P catches_broken_links.cmake
#
# The link check run on a sample that holds links of every kind, good and
# broken: it must fail, and report exactly the broken ones that
# <folder>/expected.txt lists, each with its file, line and target. So it
# neither misses a broken link nor flags a good one (links in code, external
# links, anchors with punctuation, code and emphasis, repeated headings).
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SAMPLE} -P ${CHECKER}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the link check passed a sample with broken links:\n${output}")
endif()
string(REGEX MATCHALL "[^\n]+:[0-9]+: [^\n]+" reported "${output}")
file(STRINGS ${SAMPLE}/expected.txt expected)
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n" reported_lines "${reported}")
  string(REPLACE ";" "\n" expected_lines "${expected}")
  message(FATAL_ERROR "the link check reported\n${reported_lines}\nwhere the sample has\n${expected_lines}")
endif()
list(LENGTH expected count)
message(STATUS "the link check reported the sample's ${count} broken links and no others")
