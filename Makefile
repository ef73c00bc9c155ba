# Packboot: make | make test | make demo | make bench | make fuzz
#
# Three CMake trees under $(BUILD): host (clang: the packboot tool, host
# tests, fuzzers, benchmarks), win (mingw-w64 i686: bootstrap.exe, samples,
# Windows tests run under Wine) and wintool (mingw-w64 x86-64: packboot.exe,
# its tests run under 64-bit Wine). Products land in $(BUILD)/bin.
BUILD ?= build
HOST := $(BUILD)/host
WIN := $(BUILD)/win
WINTOOL := $(BUILD)/wintool
BIN := $(abspath $(BUILD))/bin
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# CI treats warnings as errors.
ifneq ($(CI),)
CMAKE_FLAGS += -DPACKBOOT_WERROR=ON
endif
FUZZ_SECONDS ?= 600

.PHONY: all deps host win wintool test test-host test-win test-wintool demo bench fuzz clean dist-windows \
  install package

all: host win wintool

deps:
	@bash scripts/install-deps.sh

$(HOST)/build.ninja: | deps
	cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DPACKBOOT_BIN_DIR=$(BIN) $(CMAKE_FLAGS)

$(WIN)/build.ninja: | deps
	cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DPACKBOOT_BIN_DIR=$(BIN) $(CMAKE_FLAGS)

$(WINTOOL)/build.ninja: | deps
	cmake -S . -B $(WINTOOL) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DPACKBOOT_BIN_DIR=$(BIN) -DPACKBOOT_HOST_TREE=$(abspath $(HOST)) $(CMAKE_FLAGS)

host: deps $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

win: deps $(WIN)/build.ninja host
	cmake --build $(WIN) -j $(JOBS)

wintool: deps $(WINTOOL)/build.ninja
	cmake --build $(WINTOOL) -j $(JOBS)

test: all
	bash scripts/run-tests.sh $(HOST) $(WIN) $(JOBS) $(WINTOOL)

# The host tests read the stub and the demo programs, which the Windows tree
# builds: those are built first, and a test that misses one fails.
test-host: host $(WIN)/build.ninja
	cmake --build $(WIN) -j $(JOBS) --target bootstrap-stub demo_installer demo_uninstaller
	cd $(HOST) && ctest --output-on-failure -j $(JOBS)

# packboot.exe's tests need the other trees' products (the stub, the demo
# programs, the host tests' golden cases).
test-wintool: all
	bash scripts/run-tests.sh "" "" $(JOBS) $(WINTOOL)

test-win: win
	bash scripts/run-tests.sh "" $(WIN) $(JOBS)

demo: all
	bash scripts/demo.sh $(BIN) $(WIN)

bench: all
	bash bench/bench.sh $(HOST) $(BIN) $(WIN)
	bash bench/hostile-figures.sh $(HOST) $(BIN)
	bash bench/input-refusal-figures.sh $(BIN) $(HOST)/input-refusal-figures
	bash bench/bench-scaling.sh $(HOST) $(BIN)
	bash bench/encoder-figures.sh $(HOST) $(BIN)
	bash bench/large-bootstrap-figures.sh $(BIN) $(HOST)/large-bootstrap-figures

fuzz: host
	bash scripts/fuzz.sh $(HOST) $(FUZZ_SECONDS)

# The host tool, its stub, man page and bash completion under PREFIX; the
# same as a Debian package (build/dist/packboot_VERSION_ARCH.deb).
PREFIX ?= /usr/local
install: host win
	cmake --install $(HOST) --prefix $(PREFIX)

# Every file time in the package is SOURCE_DATE_EPOCH: by default the time
# of the current commit, so two builds of one commit give the same .deb.
package: host win
	cd $(HOST) && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git -C $(CURDIR) log -1 --format=%ct 2>/dev/null || echo 1704067200)} \
	  cpack -B $(abspath $(BUILD))/dist

# The Windows release: packboot.exe, the stub, the README and the licence.
dist-windows: host win wintool
	bash scripts/dist-windows.sh $(BIN) $(abspath $(BUILD))/dist

clean:
	rm -rf $(BUILD)
