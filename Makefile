# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-default test-asan test-clang test-tsan format-check soak bench-ratios fuzz install uninstall package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: build
	scripts/run-demo

# Installs the programs, their media, desktop entry, icon, manual pages and
# documentation under PREFIX (DESTDIR=<folder> stages the tree there instead),
# and keeps a record of what it put there in build/install-manifests/.
PREFIX ?= /usr/local
DESTDIR ?=

install: build
	cmake -DBUILD_DIR=build -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P packaging/install.cmake

# Removes exactly what `make install` put under the same PREFIX (and
# DESTDIR): the files it recorded and the folders it made, once empty.
uninstall:
	cmake -DBUILD_DIR=build -DPREFIX="$(PREFIX)" -DDESTDIR="$(DESTDIR)" -P packaging/uninstall.cmake

# The Debian package build/bilateral-filter_<version>_<arch>.deb, its
# dependencies read from the program's libraries.
package: build
	cd build && cpack -G DEB

test: deps test-default test-asan

test-default:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Every C++ file as the committed .clang-format says (clang-format 14);
# CI runs it before the tests. `scripts/format-check --fix` rewrites the files.
format-check: deps
	scripts/format-check

# The whole suite built with Clang (build-clang/). Not part of `make test`.
test-clang: deps
	cmake --preset clang >/dev/null
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The REF device's tests and a -forceref run of the program with 8 worker
# threads under ThreadSanitizer (build-tsan/). Not part of `make test`.
test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The memory soak of the benchmarks: SOAK_FRAMES frames on the HAL and on the
# REF, resident memory followed. Not part of `make test`.
SOAK_FRAMES ?= 20000

soak: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target bench_soak
	build/bench/bench_soak --frames=$(SOAK_FRAMES)

# Every ratio of the device table of docs/BENCHMARKS.md in one run (bench/device_ratios.sh:
# the program's benchmark mode on the HAL and the REF side by side, the filter
# yardstick, start-up against a bare program). Not part of `make test`.
bench-ratios: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	bench/device_ratios.sh build

# Every fuzz target under libFuzzer for FUZZ_SECONDS each (Clang; see
# scripts/fuzz). Their corpora also run as ordinary tests in `make test`.
FUZZ_SECONDS ?= 600

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

clean:
	rm -rf build build-asan build-clang build-tsan
