-- Runs busted, as /usr/bin/busted does, in an interpreter that may not load the machine's own
-- term.core (a 32-bit test host on a 64-bit machine). Busted's runner asks it only whether
-- standard output is a terminal.
if not pcall(require, "term.core") then
  package.preload["term.core"] = function()
    return { isatty = function() return false end }
  end
end
require "busted.runner" ({ standalone = false })
