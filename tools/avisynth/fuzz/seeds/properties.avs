c = BlankClip()
BlankClip(length=c.FrameCount, width=c.Width / 2, height=c.Height / 2, fps=c.FrameRate)
x = FrameRateNumerator + FrameRateDenominator
y = PixelType + VersionString
IsYV12 ? last : c
