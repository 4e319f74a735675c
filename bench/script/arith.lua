-- The algorithm of main.vxs in Lua 5.4, for the interpreter benchmark.
-- Argument: the number of rounds (1000 inner steps each). Prints the checksum.
local rounds = tonumber(arg[1])
local sum, f, s = 0, 0.0, ""

local function mix(a, b)
  local r = math.floor(a * 3 + f)
  s = "n" .. tostring(r % 10) .. "-" .. tostring(b)
  if s == "n3-7" then
    r = r + 1
  end
  return r
end

for _ = 1, rounds do
  local j = 0
  for _ = 1, 1000 do
    j = j + 1
    local k = (j * 7 + (sum & 1023)) % 1013
    if k % 3 == 0 then
      sum = sum + k
    elseif k % 3 == 1 then
      sum = sum - j
    else
      sum = sum ~ k
    end
    f = f * 0.5 + k / 4.0
    sum = sum + math.floor(f)
    if j % 10 == 0 then
      local result = mix(j, k)
      sum = sum + result + 1
    end
  end
end
print(sum)
