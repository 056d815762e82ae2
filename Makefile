# The two commands a new user needs: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 300

.PHONY: run test bench build bootstrap asan tsan fuzz fuzz-build fuzz-short fuzz-pending format package clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	@cmake --preset $(PRESET) > /dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Starts the program: its window with the page, and its tray icon.
run: build
	@./build/tolvik

# The default tree's tests, then every fuzz target from its seeds (60 s shared between them).
test: build
	@ctest --preset $(PRESET)
ifeq ($(PRESET),default)
	@$(MAKE) --no-print-directory fuzz-short
endif

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# ThreadSanitizer on the threaded parts: image batch and pixel budget, checksums, log queue,
# folder watchers, the bridge (its reader and command threads, channels), tolvik-invoke (its
# input and command threads, through the integration tests), batch progress and cancel, and the
# updater with its service; not the 64 MiB package download, far too slow under it. What the
# image and font libraries built without it do is not seen (tests/tsan.supp).
tsan: bootstrap
	@cmake --preset tsan > /dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan

# The fuzz targets (libFuzzer), built in the asan tree: one sanitized core serves both.
fuzz-build: bootstrap
	@cmake --preset asan > /dev/null
	@cmake --build --preset fuzzers -j $(JOBS)

fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh long

fuzz-short: fuzz-build
	@bash fuzz/run.sh short

# Replays the inputs kept for faults not mended yet.
fuzz-pending: fuzz-build
	@bash fuzz/run.sh pending

bench: build
	@bash bench/run.sh

# The Debian package, build/tolvik_<version>_<arch>.deb (install it with apt-get install ./build/tolvik_*.deb).
package: build
	@cmake --build --preset $(PRESET) --target package

format:
	@cmake --build --preset $(PRESET) --target format

clean:
	@rm -rf build build-asan build-tsan
