# Packboot: make | make test | make demo | make bench | make fuzz
#
# Two CMake trees under $(BUILD): host (clang: the packboot tool, host tests,
# fuzzers, benchmarks) and win (mingw-w64 i686: bootstrap.exe, samples,
# Windows tests run under Wine). Products land in $(BUILD)/bin.
BUILD ?= build
HOST := $(BUILD)/host
WIN := $(BUILD)/win
BIN := $(abspath $(BUILD))/bin
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# CI treats warnings as errors.
ifneq ($(CI),)
CMAKE_FLAGS += -DPACKBOOT_WERROR=ON
endif
FUZZ_SECONDS ?= 600

.PHONY: all deps host win test test-host test-win demo bench fuzz clean

all: host win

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

host: deps $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

win: deps $(WIN)/build.ninja host
	cmake --build $(WIN) -j $(JOBS)

test: all
	bash scripts/run-tests.sh $(HOST) $(WIN) $(JOBS)

test-host: host
	cd $(HOST) && ctest --output-on-failure -j $(JOBS)

test-win: win
	bash scripts/run-tests.sh "" $(WIN) $(JOBS)

demo: all
	bash scripts/demo.sh $(BIN) $(WIN)

bench: host
	bash scripts/bench.sh $(HOST) $(BIN)

fuzz: host
	bash scripts/fuzz.sh $(HOST) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
