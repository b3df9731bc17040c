#!/bin/bash
# join_page_test.sh JOIN_PAGE_CMAKE: terms holding backslashes, backticks, `${`, a closing script
# tag in any case, `<!--` and CR LF line ends are joined into a page; the script element must end
# where the page ends it, and the literal must read back as the terms' text.
set -u
join=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '<script>\nconst TERMS = /*#text terms.txt*/%s;\n</script>\n' "''" >"$tmp/page.html"
printf 'Términos — C:\\Users\\x \\n \\u0041 \\`\r\n`tick` ${1+1} $ {no} \\${x}\r\n</script> </SCRIPT <!-- <script> -->\n\n' >"$tmp/terms.txt"
cmake -DINPUT="$tmp/page.html" -DOUTPUT="$tmp/home.html" -P "$join" || exit 1
node -e '
  const fs = require("fs");
  const page = fs.readFileSync(process.argv[1], "utf8");
  // Where an HTML parser ends the script element: the first "</script", in any case.
  const end = page.search(/<\/script/i);
  if (end !== page.lastIndexOf("</script>")) throw new Error("the terms end the script element early");
  const script = page.slice("<script>".length, end);
  if (script.includes("<!--")) throw new Error("the script holds <!--: " + script);
  const TERMS = new Function(script + "; return TERMS;")();
  const want = fs.readFileSync(process.argv[2], "utf8").replace(/\r/g, "").replace(/\n$/, "");
  if (TERMS !== want) throw new Error("read back " + JSON.stringify(TERMS) + ", not " + JSON.stringify(want));
' "$tmp/home.html" "$tmp/terms.txt"
