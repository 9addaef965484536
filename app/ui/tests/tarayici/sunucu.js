// Serves the built page on 127.0.0.1 with the page's security policy.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

export const GUVENLIK_ILKESI = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

const TURLER = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

export function sayfaSunucusu(kok) {
  const sunucu = createServer(async (istek, yanit) => {
    const yol = decodeURIComponent(new URL(istek.url, 'http://x').pathname);
    // The browser asks for an icon on its own; the window shell does not.
    if (yol === '/favicon.ico') {
      yanit.writeHead(204).end();
      return;
    }
    const goreli = yol === '/' ? 'index.html' : path.normalize(yol).replace(/^[/\\]+/, '');
    const dosya = path.join(kok, goreli);
    if (!dosya.startsWith(kok + path.sep)) {
      yanit.writeHead(403).end();
      return;
    }
    try {
      const icerik = await readFile(dosya);
      yanit.writeHead(200, {
        'Content-Type': TURLER[path.extname(dosya)] ?? 'application/octet-stream',
        'Content-Security-Policy': GUVENLIK_ILKESI,
        'Cache-Control': 'no-store',
      });
      yanit.end(icerik);
    } catch {
      yanit.writeHead(404).end();
    }
  });
  return new Promise((coz) => {
    sunucu.listen(0, '127.0.0.1', () => coz({ adres: `http://127.0.0.1:${sunucu.address().port}`, kapat: () => new Promise((c) => sunucu.close(c)) }));
  });
}
