# Entry points for people and CI. CMake does the real work; this file only picks the
# build folders and flags so that `make demo` and `make test` need no arguments.

SHELL := bash
.SHELLFLAGS := -eu -o pipefail -c
.DEFAULT_GOAL := build

NPROC := $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR := build
ASAN_DIR := build-asan

# Absolute paths below the checkout are hashed relative to it, so a second checkout in another
# folder reuses the cache. Hashing the working directory would defeat that whenever -g is on.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

ifeq ($(CI),true)
WERROR := ON
else
WERROR := OFF
endif

# RelWithDebInfo would normally add -DNDEBUG; asserts stay on in every build we make.
MAIN_ARGS = -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g' -DSUITE_WERROR=$(WERROR) \
  -DSUITE_SANITIZE=OFF -DSUITE_FUZZ=OFF -DSUITE_BENCHMARKS=ON

ASAN_ARGS = -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g' -DSUITE_WERROR=$(WERROR) \
  -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON -DSUITE_BENCHMARKS=OFF

# configure DIR ARGS: runs cmake only when DIR has no build.ninja or the arguments changed;
# ninja itself re-runs cmake when a CMakeLists.txt changes. The ccache check happens here,
# after tools/setup may have installed it.
define configure
launcher=; \
if [[ "$${SUITE_CCACHE:-1}" != 0 ]] && command -v ccache >/dev/null; then launcher=ccache; fi; \
set -- $(2) -DCMAKE_CXX_COMPILER_LAUNCHER=$$launcher; \
if [[ ! -f $(1)/build.ninja || "$$(cat $(1)/.configure-args 2>/dev/null)" != "$$*" ]]; then \
  cmake -S . -B $(1) "$$@"; \
  echo "$$*" > $(1)/.configure-args; \
fi
endef

export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

# After replaying its corpus each fuzz target runs this long on fresh inputs (0: not at all).
# tools/fuzz runs one for as long as wanted.
FUZZ_SECONDS := 3

.PHONY: setup build demo test sanitize clean reset-demo

setup:
	@bash tools/setup

build: setup
	@$(call configure,$(BUILD_DIR),$(MAIN_ARGS))
	cmake --build $(BUILD_DIR) -j $(NPROC)

demo: build
	@if [[ -x $(BUILD_DIR)/bin/workstation ]]; then \
	  $(BUILD_DIR)/bin/workstation --config demo/workstation.toml; \
	else \
	  echo "The demo workstation is not built yet ($(BUILD_DIR)/bin/workstation is missing)."; \
	fi

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(NPROC)

sanitize: setup
	@$(call configure,$(ASAN_DIR),$(ASAN_ARGS))
	cmake --build $(ASAN_DIR) -j $(NPROC)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(NPROC)
	@shopt -s nullglob; \
	mkdir -p $(ASAN_DIR)/fuzz-artifacts; \
	for target in $(ASAN_DIR)/fuzz/*; do \
	  [[ -f $$target && -x $$target ]] || continue; \
	  name=$${target##*/}; corpus=fuzz/corpus/$$name; \
	  flags=(-runs=0 -artifact_prefix=$(ASAN_DIR)/fuzz-artifacts/$$name-); \
	  if [[ -d $$corpus ]]; then \
	    echo "fuzz: $$name over $$corpus"; \
	    $$target "$${flags[@]}" $$corpus; \
	  else \
	    echo "fuzz: $$name has no $$corpus/; running the empty input only"; \
	    $$target "$${flags[@]}"; \
	  fi; \
	  if (( $(FUZZ_SECONDS) > 0 )); then \
	    echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
	    fresh=$(ASAN_DIR)/fuzz-ci/$$name; rm -rf $$fresh; mkdir -p $$fresh; log=$$fresh.log; \
	    if ! $$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	        -artifact_prefix=$(ASAN_DIR)/fuzz-artifacts/$$name- \
	        $$fresh $$([[ -d $$corpus ]] && echo $$corpus) > $$log 2>&1; then \
	      tail -n 60 $$log; exit 1; \
	    fi; \
	    grep -E 'DONE' $$log || true; \
	  fi; \
	done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

reset-demo:
	rm -rf demo/state
