# The two set-up commands of the README: `make run` and `make test`.
# Both install what is missing (scripts/install-deps.sh) and build before they act.

BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
JOBS           ?= $(shell nproc)
CMAKE_FLAGS    ?=

# Each phase says how long it took; `make test` ends with all of them (scripts/phase.sh).
export PHASE_LOG := $(CURDIR)/.make-phases.log
$(shell rm -f $(PHASE_LOG))
PHASE = bash $(CURDIR)/scripts/phase.sh

.PHONY: all deps configure build build-sanitize run test test-main test-sanitize bench clean

all: build

deps:
	@$(PHASE) packages bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	@$(PHASE) configure cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

$(SANITIZE_DIR)/build.ninja: | deps
	@$(PHASE) configure-sanitize cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCANBENCH_SANITIZE=ON -DSCANBENCH_BUILD_BENCH=OFF $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	@$(PHASE) build cmake --build $(BUILD_DIR) -j $(JOBS)

build-sanitize: deps $(SANITIZE_DIR)/build.ninja
	@$(PHASE) build-sanitize cmake --build $(SANITIZE_DIR) -j $(JOBS)

# Without a display the window opens on a private X server, so the command works on a
# bare machine too.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_DIR)/bin/scanbench; \
	else \
	  echo "No display found: starting the program on a virtual X server (xvfb-run)"; \
	  xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/bin/scanbench; \
	fi

test-main: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen $(PHASE) tests ctest --output-on-failure -j $(JOBS)

# Leak checking is on by default in sanitizer builds; a test program may turn it off for itself.
test-sanitize: build-sanitize
	@cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp \
	  $(PHASE) tests-sanitize ctest --output-on-failure -j $(JOBS)

test: test-main test-sanitize
	@echo "== time per phase"; cat $(PHASE_LOG)

# Benchmarks print ratios against baselines measured in the same run; never part of `make test`.
bench: build
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
