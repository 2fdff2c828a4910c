# The include check on the real source tree, then on copies of it with one include added: each
# include that reaches past the layers must stop the check with its own message, however it is
# written (a path from the source root, a path relative to the including file, angle brackets), and
# each that stays inside them must pass.
#   cmake -DSOURCE_DIR=<src> -DRULES=<rules> -DCHECK=<check_layers.cmake> -DWORK=<scratch dir> -P includes_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run_check source out_rc out_text)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DRULES=${RULES} -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${out_rc} ${rc} PARENT_SCOPE)
    set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

# A copy of the tree with `directive` appended to `file`.
function(copy_with file directive)
    file(REMOVE_RECURSE ${WORK})
    file(COPY ${SOURCE_DIR}/ DESTINATION ${WORK} FILES_MATCHING PATTERN "*.hpp" PATTERN "*.cpp")
    file(APPEND ${WORK}/${file} "${directive}\n")
endfunction()

run_check(${SOURCE_DIR} rc text)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the source tree fails its own include check:\n${text}")
endif()

# file, include added to it (Q stands for a double quote), the message expected
set(refused
    "store/catalog.cpp|#include Qanalytics/run/executor.hppQ|store/catalog.cpp includes analytics/run/executor.hpp: module store does not build on analytics/run"
    "store/catalog.cpp|#include Q../analytics/run/executor.hppQ|store/catalog.cpp includes ../analytics/run/executor.hpp: module store does not build on analytics/run"
    "store/catalog.cpp|#include <analytics/run/executor.hpp>|store/catalog.cpp includes analytics/run/executor.hpp: module store does not build on analytics/run"
    "analytics/lang/commands/token.cpp|#include Qanalytics/plan/sqlgen.hppQ|analytics/lang/commands/token.cpp includes analytics/plan/sqlgen.hpp: module analytics/lang does not build on analytics/plan"
    "analytics/lang/commands/token.cpp|#include Q../../plan/sqlgen.hppQ|analytics/lang/commands/token.cpp includes ../../plan/sqlgen.hpp: module analytics/lang does not build on analytics/plan"
    "analytics/lang/commands/token.cpp|#include <analytics/plan/sqlgen.hpp>|analytics/lang/commands/token.cpp includes analytics/plan/sqlgen.hpp: module analytics/lang does not build on analytics/plan"
    "analytics/plan/binder.cpp|#include Q../run/session.hppQ|analytics/plan/binder.cpp includes ../run/session.hpp: module analytics/plan does not build on analytics/run"
    "analytics/plan/commands/planner.cpp|#include <analytics/run/executor.hpp>|analytics/plan/commands/planner.cpp includes analytics/run/executor.hpp: module analytics/plan does not build on analytics/run"
    "grid/retype.hpp|#include Qimport/staging.hppQ|grid/retype.hpp includes import/staging.hpp: module grid does not build on import"
    "base/text.cpp|#include Q../shell/app.hppQ|base/text.cpp includes ../shell/app.hpp: module base does not build on shell"
    "db/database.cpp|#include Qnowhere.hppQ|db/database.cpp includes nowhere.hpp, which is in no module"
    "analytics/lang/error.cpp|#include Qanalytics/executor.hppQ|analytics/lang/error.cpp includes analytics/executor.hpp, which is in no module")
foreach(case IN LISTS refused)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 file)
    list(GET parts 1 directive)
    list(GET parts 2 expected)
    string(REPLACE "Q" "\"" directive "${directive}")
    copy_with(${file} "${directive}")
    run_check(${WORK} rc text)
    if(rc EQUAL 0)
        message(FATAL_ERROR "${file} with ${directive} passed the include check")
    endif()
    string(FIND "${text}" "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "expected \"${expected}\", the check said:\n${text}")
    endif()
endforeach()

# Includes down the layers, and of system headers, pass however they are written.
set(allowed
    "analytics/run/executor.cpp|#include Q../plan/binder.hppQ"
    "analytics/run/executor.cpp|#include <analytics/lang/error.hpp>"
    "analytics/plan/commands/planner.cpp|#include Q../../lang/commands/token.hppQ"
    "analytics/lang/commands/token.cpp|#include <vector>")
foreach(case IN LISTS allowed)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 file)
    list(GET parts 1 directive)
    string(REPLACE "Q" "\"" directive "${directive}")
    copy_with(${file} "${directive}")
    run_check(${WORK} rc text)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${file} with ${directive} failed the include check:\n${text}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
