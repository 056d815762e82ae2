# The two commands a new user needs: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: run test bench build bootstrap asan format clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	@cmake --preset $(PRESET) > /dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Until the window lands, the program's front is tolvik-invoke reading requests from the terminal.
run: build
	@echo "tolvik-invoke: type a command per line, e.g. get_config  (Ctrl-D ends)"
	@./build/tolvik-invoke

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
