# The two commands of the README. Each installs what it needs first, so either
# one alone works on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
PRESET ?= dev
FUZZ_SECONDS ?= 60

.PHONY: run test asan tsan bench fuzz deps clean

deps:
	@scripts/install-deps

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build/release/app && ./Padthump

test: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)
	ctest --preset $(PRESET) -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz: deps
	JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_SECONDS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/run-bench build/bench

clean:
	rm -rf build
