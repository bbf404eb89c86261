# The two entry points of the README. Each installs what it needs, builds, then
# runs the program or every test.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The checking builds keep assertions (no NDEBUG) and stay fast enough to run.
CHECK_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DKAVENO_WEB_INTERFACE=OFF
SANITIZERS_BUILD ?= build-sanitizers
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: setup build run test test-sanitizers fuzz bench command-types clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run: build
	./$(BUILD)/kaveno

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 900 -j2

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer: any
# memory error, leak or undefined behaviour fails the test it happens in.
test-sanitizers: setup
	cmake -S . -B $(SANITIZERS_BUILD) -G Ninja $(CHECK_FLAGS) -DKAVENO_SANITIZERS=ON
	cmake --build $(SANITIZERS_BUILD) --target kaveno_tests
	cd $(SANITIZERS_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -L unit --output-on-failure --timeout 900 -j2

# Every libFuzzer harness of fuzz/ for FUZZ_SECONDS each (FUZZ_TARGETS picks
# some: make fuzz FUZZ_TARGETS=json_input FUZZ_SECONDS=600). Installs clang.
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

# The interface's command types, from the program's own list of commands.
command-types: build
	$(BUILD)/kaveno commands | node web/tools/command_types.mjs > web/src/host/commands.generated.ts

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZERS_BUILD) $(FUZZ_BUILD) web/dist
