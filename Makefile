# The two set-up commands of the README, and the steps they are made of.
BUILD ?= build
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo

.PHONY: run test setup build check clean

# Installs what is missing, builds, and runs the main job.
run: build
	./$(BUILD)/tovra validate examples/shop

# Installs what is missing, builds, and runs every test.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD) -j$(JOBS)

clean:
	rm -rf $(BUILD)
