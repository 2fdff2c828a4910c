# The include check on the real source tree, then on copies of it with one include that reaches past
# the layers: each must stop the check with its own message.
#   cmake -DSOURCE_DIR=<src> -DRULES=<rules> -DCHECK=<check_layers.cmake> -DWORK=<scratch dir> -P includes_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run_check source out_rc out_text)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DRULES=${RULES} -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${out_rc} ${rc} PARENT_SCOPE)
    set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(${SOURCE_DIR} rc text)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the source tree fails its own include check:\n${text}")
endif()

# file, include added to it, the message expected
set(cases
    "store/catalog.cpp|analytics/run/executor.hpp|store/catalog.cpp includes analytics/run/executor.hpp: module store does not build on analytics/run"
    "analytics/lang/commands/token.cpp|analytics/plan/sqlgen.hpp|analytics/lang/commands/token.cpp includes analytics/plan/sqlgen.hpp: module analytics/lang does not build on analytics/plan"
    "analytics/plan/commands/planner.cpp|analytics/run/executor.hpp|analytics/plan/commands/planner.cpp includes analytics/run/executor.hpp: module analytics/plan does not build on analytics/run"
    "analytics/lang/error.cpp|analytics/executor.hpp|analytics/lang/error.cpp includes analytics/executor.hpp, which is in no module"
    "grid/retype.hpp|import/staging.hpp|grid/retype.hpp includes import/staging.hpp: module grid does not build on import"
    "base/text.cpp|shell/app.hpp|base/text.cpp includes shell/app.hpp: module base does not build on shell"
    "db/database.cpp|nowhere.hpp|db/database.cpp includes nowhere.hpp, which is in no module")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 file)
    list(GET parts 1 include)
    list(GET parts 2 expected)
    file(REMOVE_RECURSE ${WORK})
    file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK} FILES_MATCHING PATTERN "*.hpp" PATTERN "*.cpp")
    file(APPEND ${WORK}/${file} "#include \"${include}\"\n")
    run_check(${WORK} rc text)
    if(rc EQUAL 0)
        message(FATAL_ERROR "${file} including ${include} passed the include check")
    endif()
    string(FIND "${text}" "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "expected \"${expected}\", the check said:\n${text}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
