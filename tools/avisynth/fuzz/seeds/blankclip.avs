BlankClip(length=100, width=64, height=48, fps=24000, fps_denominator=1001, color=$FF8000)
