// Interim notebooks screen: the notebook names; the grid comes here.

import { useNotebooks } from './service';

export function NotebooksScreen() {
  const { notebooks, switchNotebook, setView } = useNotebooks();
  return (
    <ul className="notebooks-interim">
      {notebooks.map((notebook) => (
        <li key={notebook.id}>
          <button type="button" onClick={() => void switchNotebook(notebook.id).then(() => setView('notes'))}>
            {notebook.name}
          </button>
        </li>
      ))}
    </ul>
  );
}
