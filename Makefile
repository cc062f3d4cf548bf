# Thin wrapper: installs what is missing, builds the interface and the core,
# runs the program or every test layer.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)

APT_PACKAGES := build-essential cmake pkg-config libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev \
	libcpp-httplib-dev libssl-dev libsodium-dev libbrotli-dev libjpeg-dev libpng-dev libpcre2-dev \
	libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev libasio-dev libgtest-dev googletest \
	chromium xvfb xauth gnome-keyring dbus dbus-x11 webkit2gtk-driver sqlite3

.PHONY: all deps apt npm ui core run test test-native test-ui test-e2e test-window bench clean

all: core

deps: apt npm

# Only what is missing is installed, so a prepared machine pays nothing.
apt:
	@missing=$$(for p in $(APT_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	command -v npm >/dev/null || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

npm: node_modules/.package-lock.json

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

# Built again only when a source of the interface changed: an unchanged
# interface keeps its embedded copy, so the core is not re-linked for it.
UI_SOURCES := $(shell find ui -type f -not -path 'ui/dist/*') package.json tsconfig.json

ui: npm ui/dist/index.html

ui/dist/index.html: $(UI_SOURCES) node_modules/.package-lock.json
	npx vite build --config ui/vite.config.ts --logLevel warn
	@touch $@

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

core: deps ui $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The sign-in service: the hosted one when AUTH_URL (and AUTH_KEY) are given,
# else the local sign-in service on this computer, started here. Only these
# settings differ from a test build, and they live in one generated file, so
# switching between `make test` and `make run` recompiles it and relinks.
AUTH_URL ?=
AUTH_KEY ?=
AUTH_PORT ?= 54321
LOCAL_AUTH_KEY := sb_publishable_localSignInServiceOnThisPC00001
# Browser mode's port (without a display): by default 7341, or the next free
# one when another program holds it.
PORT ?=
RUN_ARGS := $(if $(PORT),--port $(PORT))

# Where no Secret Service answers, the program gets a private one for the run.
run: deps ui $(BUILD)/CMakeCache.txt
ifneq ($(AUTH_URL),)
	cmake $(BUILD) -DVANTORELL_AUTH_URL='$(AUTH_URL)' -DVANTORELL_AUTH_KEY='$(AUTH_KEY)' >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vantorell
	tools/with_secret_service.sh ./$(BUILD)/vantorell $(RUN_ARGS)
else
	cmake $(BUILD) -DVANTORELL_AUTH_URL=http://127.0.0.1:$(AUTH_PORT) -DVANTORELL_AUTH_KEY=$(LOCAL_AUTH_KEY) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vantorell vantorell-auth-service
	tools/with_secret_service.sh tools/auth_service/run_with_local_service.sh \
	  ./$(BUILD)/vantorell-auth-service $(AUTH_PORT) $(LOCAL_AUTH_KEY) ./$(BUILD)/vantorell $(RUN_ARGS)
endif

test: core
	$(MAKE) test-native test-ui test-e2e test-window

test-native:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The import and include checks come first: they are quick, and a page
# reaching into another, or a core folder into a layer above it, is cheaper
# to hear about before the suites run.
test-ui:
	node tools/check_imports.mjs
	node tools/check_includes.mjs
	npx tsc -p tsconfig.json --noEmit
	npx vitest run --config ui/vitest.config.ts

test-e2e:
	npx vitest run --config e2e/vitest.config.ts

# The desktop window itself, driven over WebDriver on a private X server and
# session bus.
test-window:
	xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- npx vitest run --config e2e/window/vitest.config.ts

# Every figure beside its baseline measured in the same run; nothing here
# passes or fails on speed.
bench: core
	cmake --build $(BUILD) -j $(JOBS) --target $$(cd bench && ls *.cpp 2>/dev/null | sed 's/\.cpp$$//; s/^/bench_/')
	@status=0; for b in $(BUILD)/bench_*; do echo "== $$b"; $$b || status=1; done; \
	VANTORELL_TEST_PROGRAM=$(abspath $(BUILD))/vantorell-test npx vitest bench --run --config bench/vitest.config.ts || status=1; \
	exit $$status

clean:
	rm -rf $(BUILD) ui/dist
