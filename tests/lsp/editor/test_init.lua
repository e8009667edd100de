-- Drives `qorv lsp` from Neovim's own LSP client: opens the playbook named
-- by QORV_LSP_FIXTURE, waits for its diagnostics, unless
-- QORV_LSP_ONLY_DIAGNOSTICS is set asks for hover and definition at cursor positions given in bytes (Neovim converts them to
-- the protocol's UTF-16 units and back), and writes what it got, one line
-- per answer, to QORV_LSP_OUT. With QORV_LSP_BASE the playbook starts
-- that many lines down: rows asked and written are counted from there.
-- With QORV_LSP_RANGES each diagnostic is written with its whole range.
local out = {}
local base = tonumber(os.getenv('QORV_LSP_BASE') or '0')
local function put(s) table.insert(out, s) end

local function session()
  local fixture = os.getenv('QORV_LSP_FIXTURE')
  vim.cmd('edit ' .. vim.fn.fnameescape(fixture))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = 'qorv',
    cmd = { os.getenv('QORV_BIN'), 'lsp' },
    root_dir = vim.fn.fnamemodify(fixture, ':h'),
  })
  put('started ' .. tostring(id ~= nil))
  vim.lsp.buf_attach_client(buf, id)
  local got = vim.wait(300000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  put('diagnostics ' .. tostring(got))
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if os.getenv('QORV_LSP_RANGES') then
      put(string.format('diagnostic %d:%d-%d:%d %s %s', d.lnum - base, d.col, d.end_lnum - base, d.end_col,
                        d.source or '', d.message))
    else
      put(string.format('diagnostic %d:%d %s %s', d.lnum - base, d.col, d.source or '', d.message))
    end
  end
  local client = vim.lsp.get_client_by_id(id)
  if os.getenv('QORV_LSP_ONLY_DIAGNOSTICS') then
    vim.lsp.stop_client(id)
    vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
    return
  end
  put('encoding ' .. tostring(client.offset_encoding))

  local function ask(method, row, col)
    vim.api.nvim_win_set_cursor(0, { base + row + 1, col })
    local params = vim.lsp.util.make_position_params(0, client.offset_encoding)
    local reply = client.request_sync(method, params, 30000, buf)
    if not reply or reply.err then return nil end
    return reply.result
  end

  -- Hover on `set` behind the marker (byte 10 of line 2) and on `block`.
  for _, at in ipairs({ { 2, 10 }, { 3, 19 }, { 3, 2 } }) do
    local r = ask('textDocument/hover', at[1], at[2])
    local first = r and r.contents and r.contents.value and r.contents.value:match('^[^\n]*') or 'null'
    put(string.format('hover %d:%d %s', at[1], at[2], first))
  end
  -- Definition of `count` from its use inside the text on line 4.
  local loc = ask('textDocument/definition', 4, 23)
  if loc and loc.range then
    local s = loc.range.start
    local line = vim.api.nvim_buf_get_lines(buf, s.line, s.line + 1, false)[1]
    put(string.format('definition %d:%d byte %d', s.line - base, s.character, vim.str_byteindex(line, s.character, true)))
  else
    put('definition null')
  end
  vim.lsp.stop_client(id)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 20)
end

-- With QORV_LSP_SETUP: the set-up `qorv help lsp` gives, run as a user's
-- init.lua would run it, then the playbook opened as a user opens it.
local function help_setup()
  dofile(os.getenv('QORV_LSP_SETUP'))
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('QORV_LSP_FIXTURE')))
  local buf = vim.api.nvim_get_current_buf()
  local got = vim.wait(300000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  put('diagnostics ' .. tostring(got))
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    put(string.format('diagnostic %d:%d %s %s', d.lnum, d.col, d.source or '', d.message))
  end
  for _, c in pairs(vim.lsp.get_active_clients()) do
    put('client ' .. c.name)
    vim.lsp.stop_client(c.id)
  end
end

local ok, err = pcall(os.getenv('QORV_LSP_SETUP') and help_setup or session)
if not ok then put('error ' .. tostring(err)) end
local f = io.open(os.getenv('QORV_LSP_OUT'), 'w')
f:write(table.concat(out, '\n') .. '\n')
f:close()
vim.cmd('qa!')
