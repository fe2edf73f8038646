# Entry points: `make demo` (the program only, then the example), `make test`
# (every test, optimised and under the sanitizers; the benchmarks are built by
# `make bench` only), `make install PREFIX=...`
# and `make package` (a .deb). Everything builds with CMake and Ninja.
JOBS ?= 2
PREFIX ?= /usr/local
RELEASE := build/release
ASAN := build/asan

.PHONY: all deps configure-release program release asan demo test test-release test-asan bench \
	install package clean fuzz

all: release

deps:
	@scripts/install-deps.sh

configure-release: deps
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DAMBREL_WERROR=ON >/dev/null

# The program alone: no test or benchmark is built.
program: configure-release
	cmake --build $(RELEASE) -j $(JOBS) --target ambrel

release: configure-release
	cmake --build $(RELEASE) -j $(JOBS)

# The sanitizer build at -O1 with line tables only: reports still name
# functions and lines, and it compiles in about half the time of -O2 -g.
asan: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O1 -g1 -DNDEBUG' -DAMBREL_SANITIZE=ON -DAMBREL_WERROR=ON -DAMBREL_BENCH=OFF >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

demo: program
	$(RELEASE)/src/driver/ambrel --counts --pools=2,1,- examples/primers.fa

test-release: release
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-release test-asan

# The program, its man page and its bash completion under PREFIX.
install: program
	cmake --install $(RELEASE) --prefix $(PREFIX)

# A Debian package of the same files (build/release/ambrel_VERSION_ARCH.deb).
package: program
	cd $(RELEASE) && cpack -G DEB

bench: configure-release
	cmake --build $(RELEASE) -j $(JOBS) --target benchmarks
	@for b in $(RELEASE)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer targets built with clang; FUZZ_SECONDS per target. See fuzz/run.sh.
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
