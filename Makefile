# The two entry points of the README. Each installs what it needs, builds, then
# runs the program or every test.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup build run test bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run: build
	./$(BUILD)/kaveno

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 900 -j2

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
