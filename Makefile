# The two set-up commands of the README, and the steps they are made of.
BUILD ?= build
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo

.PHONY: run test setup setup-tests configure configure-tests program shipped build package install check clean sanitize tsan

# Installs what is missing, builds the program alone, and runs the main job.
run: program
	./$(BUILD)/tovra validate examples/shop

# Installs what is missing, builds the program and the tests, and runs every test.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# What building the program needs; setup-tests adds what the tests need.
setup:
	bash scripts/setup

setup-tests:
	bash scripts/setup --tests

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTOVRA_TESTS=OFF

configure-tests: setup-tests
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTOVRA_TESTS=ON

program: configure
	cmake --build $(BUILD) -j$(JOBS) --target tovra

build: configure-tests
	cmake --build $(BUILD) -j$(JOBS)

# What install and package ship: the program, its manual pages and completion
# scripts, and the package's changelog; none of the tests.
SHIPPED = tovra tovra_docs tovra_changelog
shipped: configure
	cmake --build $(BUILD) -j$(JOBS) --target $(SHIPPED)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup-tests
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOVRA_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The tests that run threads (sign-in, terminal, logs, the loopback servers,
# signal handling) under ThreadSanitizer.
TSAN_TESTS = Login|BrowserLogin|Console|Terminal|Logs|CopyLines|Pods|Agent|FakeServer|RawConnection|HttpRequest|Signal|WatchSignals
tsan: setup-tests
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTOVRA_TSAN=ON
	cmake --build build-tsan -j$(JOBS) --target tovra_cmd_test tovra_fake_test tovra_term_test
	ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -R '^($(TSAN_TESTS))'

# The Debian package build/tovra_<version>_amd64.deb.
package: shipped
	bash scripts/setup dpkg-dev file
	cd $(BUILD) && cpack

# Installs the program, its manual pages and completion scripts under PREFIX.
PREFIX ?= /usr/local
install: shipped
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)
