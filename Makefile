# The two commands a new user needs: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: run test bench build bootstrap asan format clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	@cmake --preset $(PRESET) > /dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Starts the program: its window with the page, and its tray icon.
run: build
	@./build/tolvik

test: build
	@ctest --preset $(PRESET)

asan:
	@$(MAKE) test PRESET=asan

bench: build
	@bash bench/run.sh

format:
	@cmake --build --preset $(PRESET) --target format

clean:
	@rm -rf build build-asan
