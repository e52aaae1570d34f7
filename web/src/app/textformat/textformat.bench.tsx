// Rendering and plain-text speed over 10,000 typical notes. Each benchmark
// handles all notes once per iteration, so notes per second = hz × 10,000.
// "baseline" only splits and rejoins the lines of every note: the ratios
// against it are what to compare between runs and machines. `npm run bench`
// runs with NODE_ENV=production so that React's production build is
// measured, as shipped; the development build adds checks to every element.

import { renderToStaticMarkup } from 'react-dom/server';
import { bench, describe } from 'vitest';
import { plainText } from './plainText';
import { renderPreview } from './preview';
import { NoteText, renderNote } from './renderNote';

const kNotes = 10_000;

function typicalNotes(count: number): string[] {
  const words = ['meeting', 'call', 'the', 'report', 'tomorrow', 'idea', 'draft', 'review', 'budget', 'notes', 'plan',
    'ship', 'fix', 'check', 'with', 'team', 'and', 'for', 'about', 'later'];
  let seed = 42;
  const random = (n: number) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 16) % n;
  };
  const sentence = (n: number) => Array.from({ length: n }, () => words[random(words.length)]).join(' ');
  const shapes: (() => string)[] = [
    () => sentence(6 + random(20)),
    () => `${sentence(4)} **${sentence(2)}** ${sentence(5)} *${sentence(1)}* ${sentence(3)}`,
    () => `${sentence(3)} https://example.com/${random(1000)}/page. ${sentence(4)}`,
    () => `Read [${sentence(2)}](https://docs.example.org/a/${random(99)}) and ==${sentence(2)}== ${sentence(3)}`,
    () => `${sentence(3)}:\n- ${sentence(3)}\n- ${sentence(4)}\n- ${sentence(2)}`,
    () => `Todo\n- [ ] ${sentence(3)}\n- [x] ${sentence(2)}\n- [ ] ${sentence(4)} \`code\``,
    () => `1. ${sentence(3)}\n2. ${sentence(3)}\n3. ~~${sentence(2)}~~ ${sentence(2)}`,
    () => `${sentence(4)}\n\`\`\`ts\nconst x = ${random(100)};\nconsole.log(x * 2);\n\`\`\`\n${sentence(3)}`,
    () => `> ${sentence(5)}\n> ${sentence(4)}\n${sentence(6)}`,
    () => `${sentence(3)}\n![photo-${random(50)}.jpg](media:${random(1e9).toString(36)})`,
  ];
  return Array.from({ length: count }, () => shapes[random(shapes.length)]!());
}

const notes = typicalNotes(kNotes);
let sink = 0;

describe(`${kNotes} typical notes`, () => {
  bench('baseline: split and join lines', () => {
    for (const note of notes) sink += note.split('\n').join('\n').length;
  });
  bench('render to elements', () => {
    for (const note of notes) sink += renderNote(note).length;
  });
  bench('plain text', () => {
    for (const note of notes) sink += plainText(note).length;
  });
  bench('preview (80 characters)', () => {
    for (const note of notes) sink += renderPreview(note, 80).length;
  });
  bench(
    'render to HTML through React',
    () => {
      for (const note of notes) sink += renderToStaticMarkup(<NoteText content={note} />).length;
    },
    { iterations: 5 },
  );
});
