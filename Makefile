# The two set-up commands: `make run` (build, then convert the demo in examples/) and
# `make test` (build, then run every test). Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# Warnings stop the builds of `make test` (and so of CI); `make run` and a plain cmake build
# still build with a compiler that warns of something new.
WERROR ?= OFF
# The same program and tests with AddressSanitizer and UndefinedBehaviorSanitizer; optimised
# but without link-time optimisation, so that it builds quickly and reports exact lines.
ASAN_BUILD ?= build-asan
ASAN_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDDV_SANITIZE=ON
# The fuzz targets (clang, libFuzzer) run this long in all from their seed corpora in every
# test run (fuzz/run shares it out among them).
FUZZ_SECONDS ?= 60

.PHONY: all deps build asan fuzz run test bench install deb format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DDDV_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) $(ASAN_FLAGS) -DDDV_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

fuzz: deps
	JOBS=$(JOBS) WERROR=$(WERROR) fuzz/run $(FUZZ_SECONDS)

run: build
	cd examples && ../$(BUILD)/bin/deduvidiro

# Every test runs twice, on the release build and on the sanitizer build; then the fuzzer.
test: WERROR = ON
test: build asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) WERROR=$(WERROR) fuzz/run $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bin/deduvidiro-bench
	$(BUILD)/bin/deduvidiro-rescue-bench
	$(BUILD)/bin/deduvidiro-side-bench
	$(BUILD)/bin/deduvidiro-page-bench
	$(BUILD)/bin/deduvidiro-prep-bench
	$(BUILD)/bin/deduvidiro-capture-bench
	$(BUILD)/bin/deduvidiro-margin-bench

install: build
	cmake --install $(BUILD)

# The Debian package, deduvidiro_<version>_<arch>.deb in the build folder (CPack's DEB
# generator; packaging/package.cmake). Install it with: apt install ./$(BUILD)/deduvidiro_*.deb
deb: build
	cd $(BUILD) && cpack -G DEB

# Lays out every source file as .clang-format says; the test "format" checks it.
format: deps
	scripts/check-format --fix

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
