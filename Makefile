# Entry points for people and CI. Every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# CI builds treat every compiler warning as an error; local builds only show them.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps configure build test demo install package clean test-sanitize fuzz manual \
        windows test-windows package-windows

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVIK_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Ends by naming every suite that was skipped and why (scripts/report-skips); with CI=true a
# skipped suite fails the run.
test: build
	@status=0; cd $(BUILD) && rm -f ctest-results.xml && \
	  ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml || status=1; \
	  $(CURDIR)/scripts/report-skips $(abspath $(BUILD)) || status=1; exit $$status

# Regenerates the checked-in manual (docs/manual) from the command tree.
manual: build
	@rm -rf docs/manual && cp -r $(BUILD)/manual docs/manual && rm -f docs/manual/.stamp

# The dashboard on PORT (9090), its files in DEMO_DIR ($(BUILD)/demo); see scripts/demo.
demo: build
	@scripts/demo $(BUILD)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD)

# The whole suite again in a tree built with AddressSanitizer and UndefinedBehaviorSanitizer.
# intercept_tls_get_addr=0: this toolchain's LeakSanitizer misreads the thread-local blocks of
# libraries opened with dlopen (libjq, libcurl's TLS library) and crashes at exit after the test
# passed; without the interception those blocks are still scanned as the loader's allocations.
SAN_BUILD ?= build-sanitize
test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVIK_SANITIZE=ON \
	  -DQUORVIK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@status=0; cd $(SAN_BUILD) && rm -f ctest-results.xml && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml || status=1; \
	  $(CURDIR)/scripts/report-skips $(abspath $(SAN_BUILD)) || status=1; exit $$status

# libFuzzer targets, one per parser of outside input; each runs SECONDS seconds.
FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60
fuzz: deps
	@scripts/install-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVIK_FUZZ=ON -DBUILD_TESTING=OFF -DQUORVIK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@scripts/run-fuzz $(FUZZ_BUILD) $(SECONDS)

# Windows: both programs cross-built with mingw-w64 into $(WIN_BUILD) (quorvik-cli.exe,
# showcase.exe), their libraries built once from Debian's source packages into
# $(WIN_BUILD)/third_party; tested under wine by the Linux build's test programs.
WIN_BUILD ?= build-windows
windows: deps
	@scripts/install-deps windows
	@scripts/windows-third-party $(WIN_BUILD)/third_party
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DQUORVIK_THIRD_PARTY=$(abspath $(WIN_BUILD))/third_party/prefix -DCMAKE_BUILD_TYPE=Release \
	  -DQUORVIK_HOST_BUILD=$(abspath $(BUILD)) -DQUORVIK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows build
	@status=0; cd $(WIN_BUILD) && rm -f ctest-results.xml && \
	  ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml || status=1; \
	  $(CURDIR)/scripts/report-skips $(abspath $(WIN_BUILD)) || status=1; exit $$status

# A zip with both programs, the PowerShell completion script and the README, and an installer.
package-windows: windows build
	@cmake --build $(WIN_BUILD) --target completions
	@cd $(WIN_BUILD) && cpack
	@tests/windows/check-package $(WIN_BUILD) $(BUILD)
