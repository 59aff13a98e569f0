# Everything goes through these targets; see README.md.
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
CMAKE_FLAGS ?=
# The build shows warnings, errors and its progress (scripts/build-progress);
# VERBOSE_BUILD=1 shows every step.
VERBOSE_BUILD ?=
LINK    ?= serial

SHELL := /bin/bash
, := ,
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory
ifeq ($(VERBOSE_BUILD),)
BUILD_FILTER = 2>&1 | scripts/build-progress "$(1)"
endif

.PHONY: all deps configure build run test screenshots guide bench fuzz demo install package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) $(call BUILD_FILTER,everything: Dorvik$(,) its libraries$(,) dorvik-cli$(,) dorvik-basesim$(,) the tests and benchmarks)

# Only the program, its libraries and the simulated base its guide pictures
# are drawn with, not the tests and benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	$(BUILD)/bin/Dorvik

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

screenshots: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik dorvik-basesim $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	QT_QPA_PLATFORM=offscreen $(BUILD)/bin/Dorvik --screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen QT_FONT_DPI=144 $(BUILD)/bin/Dorvik --screenshots $(BUILD)/screenshots/font144

# The user's guide, next to the program: $(BUILD)/bin/Dorvik User's Guide.pdf
guide: configure
	@cmake --build $(BUILD) -j $(JOBS) --target guide $(call BUILD_FILTER,the user's guide)

bench: build
	@scripts/bench $(BUILD)

fuzz: deps
	@scripts/fuzz

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Dorvik dorvik-basesim $(call BUILD_FILTER,Dorvik$(,) its libraries and dorvik-basesim)
	@LINK=$(LINK) scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/dorvik_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-fuzz
