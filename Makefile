# Convenience front door; CMake is the build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Everything the build, the tests, the demo and the benchmarks need, from Debian's packages.
PACKAGES := g++ cmake ninja-build make pkg-config perl \
	libcurl4-openssl-dev libssl-dev libboost1.81-dev nlohmann-json3-dev libfmt-dev \
	libgtest-dev libgmock-dev ffmpeg libtext-unidecode-perl openssl time curl ccache

.PHONY: all deps build test demo bench clean package package-deps install

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null \
		| grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# ccache, when installed, makes rebuilds in several checkouts cheap; the build does not need it.
# Paths taken relative to the checkout, and the build folder left out of the hash, let every
# clone of the project share one cache.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

# WERROR=ON (as CI sets it) makes every compiler warning an error.
WERROR ?= OFF

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DTARNWICK_WERROR=$(WERROR) \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

# Builds with what is installed; `make deps` (which test, demo and bench run first) installs.
build: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: deps
	@$(MAKE) --no-print-directory build
	tools/demo.sh $(BUILD_DIR)

bench: deps
	@$(MAKE) --no-print-directory build
	BUILD_DIR=$(BUILD_DIR) bench/replay

clean:
	rm -rf $(BUILD_DIR)

# ---- The Debian package, and installing from source ----
# build-package holds the program alone (no tests, no fake service), compiled with the same
# flags as build/: ccache then serves every object the test build compiled, and the package
# holds the code the tests ran. Installing strips it.
PACKAGE_DIR ?= build-package
PACKAGE_PACKAGES := dpkg-dev lintian
PREFIX ?= /usr/local

package-deps: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_PACKAGES)"

$(PACKAGE_DIR)/build.ninja:
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DTARNWICK_TESTS=OFF -DTARNWICK_WERROR=$(WERROR) \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

# dist/tarnwick_<version>_amd64.deb, which lintian must pass: no error, and no warning but those
# packaging/lintian-suppressed names with its reason.
package: package-deps
	@$(MAKE) --no-print-directory $(PACKAGE_DIR)/build.ninja
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	rm -f dist/tarnwick_*.deb
	cd $(PACKAGE_DIR) && cpack
	lintian --fail-on error,warning --suppress-tags-from-file packaging/lintian-suppressed \
		dist/tarnwick_*.deb

# The same files under PREFIX (and under DESTDIR, when set, for staging); builds with what is
# installed.
install: $(PACKAGE_DIR)/build.ninja
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cmake --install $(PACKAGE_DIR) --prefix $(PREFIX) --strip

# ---- Robustness checks, each in its own build folder ----

# Only `make fuzz` needs these, so `make deps` does not install them. Clang 16, not 14: libstdc++
# 12's std::expected needs conditionally trivial special members, which clang 14 lacks.
FUZZ_PACKAGES := clang-16 libclang-rt-16-dev
FUZZ_CXX ?= clang++-16
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# A cap on executions as well (-1: none), for long runs such as FUZZ_SECONDS=1800 FUZZ_RUNS=10000000.
FUZZ_RUNS ?= -1
FUZZ_TARGETS := $(notdir $(wildcard fuzz/corpus/*))

.PHONY: fuzz-deps fuzz fuzz-build

fuzz-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"

$(FUZZ_DIR)/build.ninja:
	CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DTARNWICK_FUZZ=ON \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

fuzz-build: deps fuzz-deps
	@$(MAKE) --no-print-directory $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

# Each target runs FUZZ_SECONDS (or FUZZ_RUNS executions) against its seeds in
# fuzz/corpus/<target>; what it learns goes to $(FUZZ_DIR)/corpus/<target>, crashing inputs to
# $(FUZZ_DIR)/crashes/.
fuzz: fuzz-build
	@mkdir -p $(FUZZ_DIR)/crashes; failed=; \
	for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$t; \
		echo "== $$t ($(FUZZ_SECONDS) s)"; \
		$(FUZZ_DIR)/fuzz/$$t $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t \
			-max_total_time=$(FUZZ_SECONDS) -runs=$(FUZZ_RUNS) -timeout=10 -print_final_stats=1 \
			-artifact_prefix=$(FUZZ_DIR)/crashes/$$t- 2>$(FUZZ_DIR)/$$t.log \
			|| failed="$$failed $$t"; \
		grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^SUMMARY' \
			$(FUZZ_DIR)/$$t.log || true; \
	done; \
	if [ -n "$$failed" ]; then echo "Fuzz findings in:$$failed (see $(FUZZ_DIR)/crashes)"; exit 1; fi

# ---- Windows: tarnwick.exe cross-built with mingw-w64, tested under Wine ----
# OpenSSL and libcurl for it are built from Debian's source packages once per machine, into a
# cache folder outside the checkout named after their versions (tools/windows/dependencies.sh),
# which every clone and CI run shares.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev unzip file icoutils
WINDOWS_DIR ?= build-windows
WINDOWS_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/tarnwick-windows

.PHONY: windows-deps windows-configure windows test-windows

windows-deps: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES)"

windows-configure: windows-deps
	@prefix=$$(tools/windows/dependencies.sh "$(WINDOWS_CACHE)" $(JOBS) | tail -n 1) && \
	cmake -S . -B $(WINDOWS_DIR) -G Ninja --no-warn-unused-cli \
		-DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DTARNWICK_WERROR=ON \
		-DTARNWICK_WINDOWS_DEPS="$$prefix" -DTARNWICK_LINUX_BUILD="$(CURDIR)/$(BUILD_DIR)" \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE)) \
		>/dev/null

# build-windows/tarnwick.exe and dist/tarnwick-<version>-windows-x64.zip.
windows: windows-configure
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target tarnwick package_zip

# The unit tests and the end-to-end set under Wine; the fake service is the Linux build's.
test-windows: windows-configure
	@$(MAKE) --no-print-directory build
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	cd $(WINDOWS_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

# The whole suite under ASan and UBSan; the tests of the live recorder, its interrupt saver and
# its threads (the early part of --from-start, the live chat), the console they share and the
# watcher also under TSan.
# Reports of child processes fail the run too (.ci/ctest-sanitized).
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
TSAN_TESTS ?= LiveRecorder|LiveRecording|FromStart|UnderFaults|LiveChatEnd|LiveChatTask|ChatForms|BadChatService|interrupt|Watcher|Paced|ConsoleThreads|OwnedThread|LiveBadChunk|LiveSegmentFetch

.PHONY: test-sanitize test-asan test-tsan

$(SANITIZE_DIR)/build.ninja:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DTARNWICK_SANITIZE=address,undefined \
		-DTARNWICK_WERROR=$(WERROR) \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

$(TSAN_DIR)/build.ninja:
	cmake -S . -B $(TSAN_DIR) -G Ninja -DTARNWICK_SANITIZE=thread -DTARNWICK_WERROR=$(WERROR) \
		$(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

test-asan: deps
	@$(MAKE) --no-print-directory $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	.ci/ctest-sanitized $(SANITIZE_DIR) -j $(JOBS) --timeout 900

test-tsan: deps
	@$(MAKE) --no-print-directory $(TSAN_DIR)/build.ninja
	cmake --build $(TSAN_DIR) -j $(JOBS)
	.ci/ctest-sanitized $(TSAN_DIR) -j $(JOBS) --timeout 900 -R '$(TSAN_TESTS)'

test-sanitize: test-asan test-tsan
