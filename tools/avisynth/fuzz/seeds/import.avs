global n = Import("inner.avs").FrameCount
c = Import("inner.avs")
c.Width == 32 && n > 2 ? c.Trim(0, n / 2) : c
