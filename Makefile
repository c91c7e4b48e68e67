# The README's commands. Each installs what it needs first, and only that, so
# any one alone works on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
PRESET ?= dev
FUZZ_SECONDS ?= 60

.PHONY: run test asan tsan bench fuzz format-check package package-test clean

run:
	scripts/install-deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build/release/app && ./Padthump

test:
	scripts/install-deps build test
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)
	ctest --preset $(PRESET) -j $(JOBS)

asan:
	scripts/install-deps build test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan:
	scripts/install-deps build test
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz:
	scripts/install-deps build fuzz
	JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

format-check:
	scripts/install-deps format
	scripts/check-format

bench:
	scripts/install-deps build bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/run-bench build/bench

package:
	scripts/install-deps build package
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build/release && cpack -G DEB

# Installs the package in a fresh Debian root, starts it there and removes it.
package-test: package
	scripts/install-deps package-test
	scripts/test-package build/release/padthump_*.deb

clean:
	rm -rf build
