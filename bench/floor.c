/* The Lua object floor: what any CSV reader must pay to hand rows to Lua.
 *
 * floor.rows(path, numeric, reuse) iterates over the lines of a file read with getline; each
 * line is cut at every comma (no quoting, no conversion rules) and each piece pushed as a string,
 * or with `numeric` as a number (strtod). With `reuse` one table is refilled, else each row is a
 * new table. This is a cost reference, not a CSV parser. floor.wall() is a wall clock. */
#define _GNU_SOURCE
#include <lauxlib.h>
#include <lua.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
    FILE *f;
    char *line;
    size_t cap;
    int numeric, reuse, ref;
} floor_state;

static int floor_gc(lua_State *L) {
    floor_state *s = lua_touserdata(L, 1);
    if (s->f) fclose(s->f);
    free(s->line);
    s->f = NULL;
    s->line = NULL;
    return 0;
}

static int floor_step(lua_State *L) {
    floor_state *s = lua_touserdata(L, lua_upvalueindex(1));
    ssize_t n;
    int i = 0;
    char *p, *end;
    if (!s->f || (n = getline(&s->line, &s->cap, s->f)) < 0) return 0;
    if (n > 0 && s->line[n - 1] == '\n') --n;
    if (s->reuse) {
        lua_pushvalue(L, lua_upvalueindex(2));
    } else {
        lua_createtable(L, 8, 0);
    }
    p = s->line;
    end = s->line + n;
    for (;;) {
        char *comma = memchr(p, ',', (size_t)(end - p));
        char *stop = comma ? comma : end;
        if (s->numeric) {
            *stop = '\0';
            lua_pushnumber(L, strtod(p, NULL));
        } else {
            lua_pushlstring(L, p, (size_t)(stop - p));
        }
        lua_rawseti(L, -2, ++i);
        if (!comma) break;
        p = comma + 1;
    }
    return 1;
}

static int floor_rows(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    floor_state *s = lua_newuserdata(L, sizeof *s);
    memset(s, 0, sizeof *s);
    s->numeric = lua_toboolean(L, 2);
    s->reuse = lua_toboolean(L, 3);
    lua_newtable(L);
    lua_pushcfunction(L, floor_gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    s->f = fopen(path, "r");
    if (!s->f) return luaL_error(L, "cannot open %s", path);
    lua_newtable(L); /* the refilled row */
    lua_pushcclosure(L, floor_step, 2);
    return 1;
}

/* floor.wall(): seconds on the monotonic clock, for timing a reader that runs a thread. */
static int floor_wall(lua_State *L) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    lua_pushnumber(L, (lua_Number)ts.tv_sec + (lua_Number)ts.tv_nsec / 1e9);
    return 1;
}

int luaopen_floor(lua_State *L) {
    static const luaL_Reg funcs[] = {{"rows", floor_rows}, {"wall", floor_wall}, {NULL, NULL}};
    luaL_register(L, "floor", funcs);
    return 1;
}
