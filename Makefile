# The two commands of the README:
#   make run   installs what is missing, builds, starts the program
#   make test  installs what is missing, builds, runs the whole suite
# Sanitizer runs (libraries only): make test-asan, make test-tsan.

JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j$(JOBS) --timeout 600

.PHONY: all deps build run test test-main test-asan test-tsan clean

all: build

deps:
	@bash scripts/kur.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j$(JOBS)

run: build
	@bash scripts/calistir.sh

test-main: build
	@$(CTEST) --test-dir build

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j$(JOBS)
	@$(CTEST) --test-dir build-asan -L 'unit|integration'

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j$(JOBS)
	@$(CTEST) --test-dir build-tsan -L tsan

test: test-main test-asan test-tsan

clean:
	rm -rf build build-asan build-tsan
