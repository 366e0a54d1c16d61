# Vesk Rack: `make run` builds and starts the program, `make test` builds and runs every test.
# Both first install the Debian packages that are missing (as root, or through sudo).

BUILD     ?= build
JOBS      ?= $(shell nproc)
BUILDTYPE ?= RelWithDebInfo

PACKAGES := cmake ninja-build g++ pkg-config ccache \
	juce-modules-source nlohmann-json3-dev libgtest-dev libbenchmark-dev \
	libasound2-dev libjack-jackd2-dev jackd2 \
	pipewire pipewire-jack pipewire-bin \
	libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
	libxcursor-dev libxcomposite-dev libxrender-dev \
	libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev \
	xvfb xauth fonts-dejavu-core fonts-inter \
	xdotool imagemagick tesseract-ocr tesseract-ocr-eng
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Debian 12 ships clang 22 in bookworm-security; llvm-22 brings the symbolizer the sanitizer's reports need.
RTSAN_PACKAGES := clang-22 libclang-rt-22-dev llvm-22

FUZZER ?= set_reader_fuzz

SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache,)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build run test bench fuzz rtsan tsan clean

# $(call install_missing,packages): installs those of the Debian packages that are not installed yet.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) $(LAUNCHER)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vesk-rack-app

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) rtsan

# Every benchmark at full length, in a Release build of its own; `make test` runs each briefly.
bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_BENCH=ON $(LAUNCHER)
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bin/*_bench; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; fi
	CC=clang CXX=clang++ cmake -S . -B fuzz-build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON -DVESK_BUILD_TESTS=OFF $(LAUNCHER)
	cmake --build fuzz-build -j $(JOBS) --target $(FUZZER)
	mkdir -p fuzz-build/corpus-$(FUZZER) && fuzz-build/bin/$(FUZZER) -max_total_time=$${FUZZ_SECONDS:-600} fuzz-build/corpus-$(FUZZER)

# The audio callback under clang's RealtimeSanitizer, with in-process processors and the test plug-ins.
rtsan: deps
	$(call install_missing,$(RTSAN_PACKAGES))
	CC=clang-22 CXX=clang++-22 cmake -S . -B rtsan-build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_RTSAN=ON $(LAUNCHER)
	cmake --build rtsan-build -j $(JOBS) --target callback_rtsan_test
	rtsan-build/bin/callback_rtsan_test

# The JACK device and the engine on real servers under gcc's ThreadSanitizer, the soaks at a few rounds, through
# CTest so each test keeps its environment and its turn; any report fails the run, after every test has run.
TSAN_TESTS := jack_audio_device_test audio_engine_jack_test audio_engine_pipewire_test \
	audio_engine_jack_soak_test audio_engine_pipewire_soak_test
TSAN_OPTIONS := halt_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan/suppressions.txt
empty :=
space := $(empty) $(empty)

tsan: deps
	cmake -S . -B tsan-build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DVESK_SANITIZE=thread $(LAUNCHER)
	cmake --build tsan-build -j $(JOBS) --target $(TSAN_TESTS)
	cd tsan-build && TSAN_OPTIONS="$(TSAN_OPTIONS)" VESK_SOAK_ROUNDS=$${VESK_SOAK_ROUNDS:-8} \
		ctest --output-on-failure -j $(JOBS) --timeout 1200 -R '^($(subst $(space),|,$(TSAN_TESTS)))$$'

clean:
	rm -rf $(BUILD) $(BUILD)-bench fuzz-build rtsan-build tsan-build
