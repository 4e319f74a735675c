-- The workloads of main.vxs in Lua 5.4 (idiomatic: locals, local functions), for the
-- interpreter benchmark. Arguments: the workload's name and the number of rounds (1000 loop
-- turns each). Prints the checksum.
local name, rounds = arg[1], tonumber(arg[2])
local sum, f = 0, 0.0
local work = {}

function work.counter()
  for _ = 1, rounds do
    for i = 1, 1000 do
      sum = sum + i * 3 + (sum & 255)
    end
    sum = sum % 1000003
  end
end

function work.branch()
  for _ = 1, rounds do
    for j = 1, 1000 do
      if j & 1 ~= 0 then
        sum = sum + j
      end
    end
    sum = sum % 1000003
  end
end

function work.chain()
  for _ = 1, rounds do
    for j = 1, 1000 do
      local k = j % 3
      if k == 0 then
        sum = sum + j
      elseif k == 1 then
        sum = sum + 3
      else
        sum = sum + 2
      end
    end
    sum = sum % 1000003
  end
end

local function scale(a, b, c)
  return a * 2 + b, c * 0.5
end

function work.gosub()
  for _ = 1, rounds do
    for j = 1, 1000 do
      local ri, rf = scale(j, sum & 15, 0.5)
      sum = sum + ri
      f = f + rf
    end
    sum = sum % 1000003
  end
  sum = math.floor(sum + f)
end

function work.intops()
  for _ = 1, rounds do
    for j = 1, 1000 do
      local k = (j * 13 + sum) % 4099
      sum = sum ~ k
      sum = sum + k // 7
    end
    sum = sum % 1000003
  end
end

function work.concat()
  for _ = 1, rounds do
    for j = 1, 1000 do
      if j % 4 == 0 then
        local s = "n" .. tostring(j % 100) .. "-" .. tostring(sum % 1000)
        if s == "n12-345" then
          sum = sum + 7
        end
        sum = sum + j
      end
    end
    sum = sum % 1000003
  end
end

local function mix(a, b, c)
  local r = a * 3 + b
  local s = "n" .. tostring(r % 10) .. "-" .. tostring(b)
  if s == "n3-7" then
    r = r + 1
  end
  return r, c * 2.0
end

function work.mixed()
  for _ = 1, rounds do
    for j = 1, 1000 do
      local k = (j * 7 + (sum & 1023)) % 1013
      if k % 3 == 0 then
        sum = sum + k
      elseif k % 3 == 1 then
        sum = sum + j * 2
      else
        sum = sum ~ k
      end
      sum = sum + j // 3
      if j % 10 == 0 then
        local ri, rf = mix(j, k, 0.25)
        sum = sum + ri + 1
        f = f + rf
      end
    end
    sum = sum % 1000003
  end
  sum = math.floor(sum + f)
end

work[name]()
print(sum)
