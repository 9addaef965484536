# The two commands of the README:
#   make run   installs what is missing, builds, starts the program
#   make test  installs what is missing, builds, runs the whole suite
# Sanitizer runs (libraries only): make test-asan, make test-tsan.
# Fuzzing (clang): make fuzz runs every fuzz target FUZZ_SURE seconds;
# make test-fuzz (part of make test) only builds them and replays their seeds.

JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j$(JOBS) --timeout 600

# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SURE ?= 60
FUZZ_HEDEFLERI = mesaj cerceve kablo_cerceve dosya taninanlar cihaz_ayari kimlik \
                 yardimci_istegi yardimci_yaniti benzetim girdi \
                 uygulama kullanim usbmux

.PHONY: all deps build run test test-main build-asan test-asan build-tsan test-tsan test-fuzz fuzz-build fuzz clean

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

# Each sanitizer build makes only the test executables its label runs.
build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j$(JOBS)

test-asan: build-asan
	@$(CTEST) --test-dir build-asan -L 'unit|integration'

build-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j$(JOBS)

test-tsan: build-tsan
	@$(CTEST) --test-dir build-tsan -L tsan

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j$(JOBS)

test-fuzz: fuzz-build
	@$(CTEST) --test-dir build-fuzz -L fuzz

# Each target in turn for FUZZ_SURE seconds. New inputs go to
# build-fuzz/corpus/<target> (the seeds in fuzz/corpus stay as they are);
# crashes, leaks and time-outs land in build-fuzz/bulgular/<target>/. A
# target with a dictionary in fuzz/sozluk/<target>.dict gets it.
fuzz: fuzz-build
	@bulunan=""; \
	for t in $(FUZZ_HEDEFLERI); do \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/bulgular/$$t; \
	  echo "== fuzz_$$t: $(FUZZ_SURE) s"; \
	  sozluk=""; [ -f fuzz/sozluk/$$t.dict ] && sozluk="-dict=fuzz/sozluk/$$t.dict"; \
	  build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SURE) -print_final_stats=1 $$sozluk \
	    -artifact_prefix=build-fuzz/bulgular/$$t/ \
	    build-fuzz/corpus/$$t fuzz/corpus/$$t 2>build-fuzz/bulgular/$$t/gunluk.txt \
	    || bulunan="$$bulunan $$t"; \
	  tail -n 12 build-fuzz/bulgular/$$t/gunluk.txt | grep -E 'stat::|SUMMARY' || true; \
	done; \
	if [ -n "$$bulunan" ]; then echo "bulgu:$$bulunan (build-fuzz/bulgular/)"; exit 1; fi; \
	echo "bulgu yok"

test: test-main test-asan test-tsan test-fuzz

clean:
	rm -rf build build-asan build-tsan build-fuzz
