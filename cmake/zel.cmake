# Build helpers shared by every module: warnings, sanitizers, tests, benchmarks.

set(ZEL_WARNINGS -Wall -Wextra)

if(ZEL_SANITIZE)
	# float-cast-overflow is not in GCC's undefined set: a server number cast to int unbounded ends the test.
	add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
	add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(zel_add_module_dirs dir)
	file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
	list(SORT children)
	foreach(child ${children})
		if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
			add_subdirectory(${child})
		endif()
	endforeach()
endfunction()

# Our own code gets the warnings; third-party headers come in as system includes.
function(zel_warnings target)
	target_compile_options(${target} PRIVATE ${ZEL_WARNINGS})
endfunction()

set(ZEL_TEST_ENV
	"QT_QPA_PLATFORM=offscreen"
	"ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
	"LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
	"UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
	"ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
	"ZEL_BINARY_DIR=${CMAKE_BINARY_DIR}")

# For plain add_test: set_tests_properties(T PROPERTIES ENVIRONMENT "${ZEL_TEST_ENV}").
# zel_add_test(NAME SOURCES a.cpp ... LIBS lib ... [TIMEOUT s])
# One GoogleTest program; each of its tests is a ctest test.
function(zel_add_test name)
	cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
	if(NOT T_TIMEOUT)
		set(T_TIMEOUT 300)
	endif()
	add_executable(${name} ${T_SOURCES})
	target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
	zel_warnings(${name})
	# The environment goes through env(1): a list in ENVIRONMENT does not survive
	# gtest_discover_tests' PROPERTIES.
	set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${ZEL_TEST_ENV}")
	gtest_discover_tests(${name}
		DISCOVERY_MODE PRE_TEST
		DISCOVERY_TIMEOUT 60
		PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()

# zel_add_bench(NAME SOURCES a.cpp ... LIBS lib ...)
function(zel_add_bench name)
	cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
	add_executable(${name} ${B_SOURCES})
	target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
	zel_warnings(${name})
endfunction()
