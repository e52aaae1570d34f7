// Clicking a task's checkbox: the line's first "- [ ]" becomes "- [x]", or
// else its first "- [x]" (any case) becomes "- [ ]". Null when the line has
// neither (or does not exist): nothing is written then.

export function toggleTaskLine(text: string, lineIndex: number): string | null {
  const lines = text.split('\n');
  const line = lines[lineIndex];
  if (line === undefined) return null;
  let next: string;
  if (line.includes('- [ ]')) next = line.replace('- [ ]', '- [x]');
  else if (/- \[x\]/i.test(line)) next = line.replace(/- \[x\]/i, '- [ ]');
  else return null;
  lines[lineIndex] = next;
  return lines.join('\n');
}
