# Convenience front door; CMake is the build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Everything the build, the tests, the demo and the benchmarks need, from Debian's packages.
PACKAGES := g++ cmake ninja-build make pkg-config perl \
	libcurl4-openssl-dev libssl-dev libboost1.81-dev nlohmann-json3-dev libfmt-dev \
	libgtest-dev libgmock-dev ffmpeg libtext-unidecode-perl openssl time curl

.PHONY: all deps build test demo bench clean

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
CCACHE := $(shell command -v ccache 2>/dev/null)

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	tools/demo.sh $(BUILD_DIR)

bench: build
	BUILD_DIR=$(BUILD_DIR) bench/replay

clean:
	rm -rf $(BUILD_DIR)
