# Quillora: `make run` and `make test` work on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: setup configure build build-program bench run test sanitize clean

setup:
	@mkdir -p $(BUILD_DIR); start=$$(date +%s); bash scripts/setup && echo $$(( $$(date +%s) - start )) > $(BUILD_DIR)/setup-seconds

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

# The program with its tests: what `make run` and `make test` need.
build-program: configure
	@start=$$(date +%s); cmake --build $(BUILD_DIR) -j $(JOBS) && echo $$(( $$(date +%s) - start )) > $(BUILD_DIR)/build-seconds

# Everything, the benchmarks too, so that they keep compiling.
build: build-program bench

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches

run: build-program
	$(BUILD_DIR)/bin/quillora

test: build-program
	JOBS=$(JOBS) bash scripts/test $(BUILD_DIR)

# The native tests once more under AddressSanitizer and UBSan.
sanitize: setup
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) build-sanitize
