ColorBars(320, 240)
Trim(10, 19)
AssumeFPS(25)
