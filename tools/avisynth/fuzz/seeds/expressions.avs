# comment
/* block
 comment */ [* nested [* *] *]
x = (1 + 2 * 3 - 4 / 2 % 3) * -1.5
s = """a"b""" + "c"
BlankClip(length=s == """A"BC""" ? 5 : x < 0 ? 2 : 1, \
  width=VersionNumber > 2 ? 64 : 32)
\ .Trim(0, !false || no ? 1 : 0)
